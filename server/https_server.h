#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/connection_counts.h"
#include "server/server_log.h"

namespace kelo::server {

class HttpsSite;

// Accepts TLS connections and serves each with an HttpsConnection, all on the
// caller's io_context (one thread). Open connections are bounded in all and per
// address key (an IPv6 /64 counts as one address); beyond either cap a new
// connection is closed at once.
class HttpsServer {
 public:
  HttpsServer(boost::asio::io_context& io, boost::asio::ssl::context& tls, HttpsSite& site,
              const boost::asio::ip::tcp::endpoint& listen, std::size_t maxConnections,
              std::size_t maxConnectionsPerAddress);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void start();
  void stop();
  // The bound address (the port is the real one when 0 was asked for).
  boost::asio::ip::tcp::endpoint localEndpoint() const { return acceptor_.local_endpoint(); }
  std::size_t openConnections() const { return counts_->total; }
  // Writes the counts of refused connections; run it now and then.
  void flushWarnings() { warnings_.flush(std::chrono::steady_clock::now()); }

 private:
  void acceptNext();
  void serve(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  boost::asio::ssl::context& tls_;
  HttpsSite& site_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  // Shared with the connections, which may outlive a stopped server by a little.
  std::shared_ptr<ConnectionCounts> counts_ = std::make_shared<ConnectionCounts>();
  RepeatedWarnings warnings_;
};

}  // namespace kelo::server
