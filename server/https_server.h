#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kelo::server {

class SignalEndpoint;

// Accepts TLS connections and serves each with an HttpsConnection, all on the
// caller's io_context (one thread). The number of open connections is bounded;
// beyond it a new connection is closed at once.
class HttpsServer {
 public:
  HttpsServer(boost::asio::io_context& io, boost::asio::ssl::context& tls, SignalEndpoint& endpoint,
              const boost::asio::ip::tcp::endpoint& listen, std::size_t maxConnections);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void start();
  void stop();
  // The bound address (the port is the real one when 0 was asked for).
  boost::asio::ip::tcp::endpoint localEndpoint() const { return acceptor_.local_endpoint(); }
  std::size_t openConnections() const { return *open_; }

 private:
  void acceptNext();

  boost::asio::io_context& io_;
  boost::asio::ssl::context& tls_;
  SignalEndpoint& endpoint_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::size_t maxConnections_;
  // Shared with the connections, which may outlive a stopped server by a little.
  std::shared_ptr<std::size_t> open_ = std::make_shared<std::size_t>(0);
};

}  // namespace kelo::server
