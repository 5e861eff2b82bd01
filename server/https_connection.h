#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/connection_table.h"

namespace kelo::server {

class HttpsSite;

// One client's keep-alive TLS connection: handshake, then requests one after
// another until the client closes or goes quiet, each answered by the site.
// Every step runs under a time limit so that a slow or silent peer cannot hold
// a connection for ever.
//
// Every byte of a request counts against one bound: the header is read first,
// up to its limit; a body must come with Content-Length (clients send one) and
// is read only when it is within the limit of its path and within its
// address's budget of held bodies (room is made by closing the connections
// whose bodies have been held longest). One over the limit is refused with
// 400, read and thrown away first when it is not huge (so that an ordinary
// client, busy sending it, sees the answer); the connection then closes. A chunked body is refused with 411 the same way,
// since its chunk extensions and trailer fields would otherwise pass outside
// both limits. Whatever a request throws ends this connection only. Between
// requests the connection keeps no buffer of any size.
class HttpsConnection : public std::enable_shared_from_this<HttpsConnection> {
 public:
  static constexpr std::uint32_t kHeaderLimit = 8 * 1024;

  // A quiet poller comes back every 2.5 s; a connection idle for much longer is closed.
  static constexpr std::chrono::seconds kIdleLimit{15};
  // A request's body must follow its header within this time (the clients give
  // up on a request after 10 s in all).
  static constexpr std::chrono::seconds kBodyTimeLimit{10};

  // Not yet counted in; admit() does that.
  HttpsConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, HttpsSite& site,
                  std::shared_ptr<ConnectionTable> table);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  // Counts the connection in under the peer's address key (which may evict
  // another); false when the table refuses it, and then it must not start.
  bool admit(const std::string& address);
  void start();

 private:
  void readRequest();
  void onHeader(boost::beast::error_code ec);
  void onRead(boost::beast::error_code ec);
  // Reads and throws away the left bytes of a body over its limit, then answers 400.
  void drain(std::uint64_t left);
  void serve();
  void respond(boost::beast::http::status status, std::string body, bool keepAlive, bool page = false);
  void shutdown();
  void touch();
  // Ends the connection at once: the socket closes, pending steps end.
  void close();

  boost::asio::ssl::stream<boost::beast::tcp_stream> stream_;
  HttpsSite& site_;
  std::shared_ptr<ConnectionTable> table_;
  ConnectionTable::Id id_ = 0;
  std::string address_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<std::array<char, 16 * 1024>> scratch_;  // only while draining
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
};

}  // namespace kelo::server
