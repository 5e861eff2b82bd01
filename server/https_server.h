#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/connection_table.h"
#include "server/server_log.h"

namespace kelo::server {

class HttpsSite;

// Accepts TLS connections and serves each with an HttpsConnection, all on the
// caller's io_context (one thread). Open connections are bounded in all and per
// address key (an IPv6 /64 counts as one address), and the request bodies they
// hold per address key (see ConnectionTable). When every slot is taken, or
// every slot of its address, a new connection takes the slot of a stranger's
// idle connection, never first of one with standing; one that finds nobody to
// take a slot from is closed at once.
class HttpsServer {
 public:
  HttpsServer(boost::asio::io_context& io, boost::asio::ssl::context& tls, HttpsSite& site,
              const boost::asio::ip::tcp::endpoint& listen, ConnectionTable::Limits limits);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void start();
  void stop();
  // The bound address (the port is the real one when 0 was asked for).
  boost::asio::ip::tcp::endpoint localEndpoint() const { return acceptor_.local_endpoint(); }
  std::size_t openConnections() const { return table_->total(); }
  const ConnectionTable& connections() const { return *table_; }
  // Writes the counts of refused connections; run it now and then.
  void flushWarnings() { warnings_.flush(std::chrono::steady_clock::now()); }
  // Gives the memory of connections that have closed back to the system once
  // most of those open at the peak are gone; run it now and then.
  void giveBackMemory();

 private:
  void acceptNext();
  void serve(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  boost::asio::ssl::context& tls_;
  HttpsSite& site_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  // Shared with the connections, which may outlive a stopped server by a little.
  std::shared_ptr<ConnectionTable> table_;
  RepeatedWarnings warnings_;
  std::size_t peak_ = 0;  // most connections open since memory was last given back
};

}  // namespace kelo::server
