#pragma once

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

#include "server/connection_counts.h"

namespace kelo::server {

class HttpsSite;

// One client's keep-alive TLS connection: handshake, then requests one after
// another until the client closes or goes quiet, each answered by the site.
// Every step runs under a time limit so that a slow or silent peer cannot hold
// a connection for ever.
//
// Every byte of a request counts against one bound: the header is read first,
// up to its limit; a body must come with Content-Length (clients send one) and
// is read only up to the body limit. A chunked body is refused with 411 and
// the connection closed unread, since its chunk extensions and trailer fields
// would otherwise pass outside both limits. Whatever a request throws ends
// this connection only.
class HttpsConnection : public std::enable_shared_from_this<HttpsConnection> {
 public:
  static constexpr std::uint32_t kHeaderLimit = 8 * 1024;

  // address: the peer's address key, already counted in counts.
  HttpsConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, HttpsSite& site,
                  std::shared_ptr<ConnectionCounts> counts, std::string address);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  void start();

 private:
  void readRequest();
  void onHeader(boost::beast::error_code ec);
  void onRead(boost::beast::error_code ec);
  void serve();
  void respond(boost::beast::http::status status, std::string body, bool keepAlive, bool page = false);
  void shutdown();

  boost::asio::ssl::stream<boost::beast::tcp_stream> stream_;
  HttpsSite& site_;
  std::shared_ptr<ConnectionCounts> counts_;
  std::string address_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
};

}  // namespace kelo::server
