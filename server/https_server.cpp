#include "server/https_server.h"

#include "server/https_connection.h"
#include "server/server_log.h"

namespace kelo::server {

namespace asio = boost::asio;
using asio::ip::tcp;

HttpsServer::HttpsServer(asio::io_context& io, asio::ssl::context& tls, SignalEndpoint& endpoint,
                         const tcp::endpoint& listen, std::size_t maxConnections)
    : io_(io), tls_(tls), endpoint_(endpoint), acceptor_(io), retry_(io), maxConnections_(maxConnections) {
  acceptor_.open(listen.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(listen);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

void HttpsServer::start() { acceptNext(); }

void HttpsServer::stop() {
  boost::system::error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
}

void HttpsServer::acceptNext() {
  acceptor_.async_accept(io_, [this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors or similar: wait a little instead of spinning on the error.
      ServerLog::warn("accept failed: " + ec.message());
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](boost::system::error_code waitError) {
        if (!waitError) acceptNext();
      });
      return;
    }
    if (*open_ >= maxConnections_) {
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      socket.set_option(tcp::no_delay(true));
      std::make_shared<HttpsConnection>(std::move(socket), tls_, endpoint_, open_)->start();
    }
    acceptNext();
  });
}

}  // namespace kelo::server
