#include "server/https_server.h"

#include <malloc.h>

#include <algorithm>

#include "server/client_address.h"
#include "server/https_connection.h"

namespace kelo::server {

namespace asio = boost::asio;
using asio::ip::tcp;

HttpsServer::HttpsServer(asio::io_context& io, asio::ssl::context& tls, HttpsSite& site,
                         const tcp::endpoint& listen, ConnectionTable::Limits limits)
    : io_(io), tls_(tls), site_(site), acceptor_(io), retry_(io), table_(std::make_shared<ConnectionTable>(limits)) {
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

void HttpsServer::giveBackMemory() {
  const std::size_t open = table_->total();
  peak_ = std::max(peak_, open);
  // The allocator keeps what thousands of closed connections freed (TLS state,
  // read buffers, bodies) for later use; after a flood that is hundreds of MB
  // held for nobody. Handing it back costs a walk over the heap, so only when
  // the open connections have fallen to half of their peak, by a good number.
  constexpr std::size_t kWorthIt = 64;
  if (peak_ < open * 2 || peak_ - open < kWorthIt) return;
  malloc_trim(0);
  peak_ = open;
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
    serve(std::move(socket));
    acceptNext();
  });
}

void HttpsServer::serve(tcp::socket socket) {
  boost::system::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // already gone; the socket closes here
  const std::string address = addressKey(remote.address());
  socket.set_option(tcp::no_delay(true), ec);
  auto connection = std::make_shared<HttpsConnection>(std::move(socket), tls_, site_, table_);
  const std::size_t evictions = table_->evictions(), atCap = table_->evictionsAtCap();
  const bool full = table_->total() >= table_->limits().maxTotal;
  const auto now = std::chrono::steady_clock::now();
  if (!connection->admit(address)) {
    // The socket closes with the connection, here.
    warnings_.warn(full && table_->connectionsOf(address) < table_->limits().maxPerAddress
                       ? "connection refused: its address holds as many strangers as any other"
                       : "connection refused: open connections per address, all with standing",
                   now);
    return;
  }
  if (table_->evictions() != evictions)
    warnings_.warn("connection slots full: the idlest stranger of the address holding most strangers was closed",
                   now);
  if (table_->evictionsAtCap() != atCap)
    warnings_.warn("connections per address at the cap: the address's idlest stranger was closed", now);
  connection->start();
}

}  // namespace kelo::server
