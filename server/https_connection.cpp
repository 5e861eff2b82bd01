#include "server/https_connection.h"

#include <chrono>
#include <exception>

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "server/request_body.h"
#include "server/server_log.h"
#include "server/https_site.h"

namespace kelo::server {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {
constexpr auto kHandshakeLimit = std::chrono::seconds(10);
// A poller comes back every 2.5 s; a connection quiet for much longer is dropped.
constexpr auto kIdleLimit = std::chrono::seconds(60);
constexpr auto kWriteLimit = std::chrono::seconds(10);
// Well over the endpoint's own limit, so that a body somewhat too large is read
// whole and answered 400; only a huge one cuts the connection short.
constexpr std::uint64_t kBodyReadLimit = 4 * RequestBody::kMaxBytes;

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }
}  // namespace

HttpsConnection::HttpsConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                                 HttpsSite& site, std::shared_ptr<ConnectionCounts> counts,
                                 std::string address)
    : stream_(std::move(socket), tls), site_(site), counts_(std::move(counts)), address_(std::move(address)) {}

HttpsConnection::~HttpsConnection() { counts_->release(address_); }

void HttpsConnection::start() {
  beast::get_lowest_layer(stream_).expires_after(kHandshakeLimit);
  stream_.async_handshake(boost::asio::ssl::stream_base::server,
                          [self = shared_from_this()](beast::error_code ec) {
                            if (ec) return;  // the socket closes with the last reference
                            self->readRequest();
                          });
}

void HttpsConnection::readRequest() {
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(kBodyReadLimit);
  // The whole request, header and body, must arrive within this time.
  beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->onHeader(ec);
  });
}

void HttpsConnection::onHeader(beast::error_code ec) {
  if (ec == http::error::body_limit) {
    // Content-Length over the limit: answered without reading the body.
    respond(http::status::bad_request, "{\"error\":\"body too large\"}", false);
    return;
  }
  if (ec) {
    if (ec == http::error::end_of_stream) shutdown();
    return;
  }
  if (parser_->chunked()) {
    respond(http::status::length_required, "{\"error\":\"send the body with Content-Length\"}", false);
    return;
  }
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code readError, std::size_t) {
    self->onRead(readError);
  });
}

void HttpsConnection::onRead(beast::error_code ec) {
  if (ec == http::error::body_limit) {
    respond(http::status::bad_request, "{\"error\":\"body too large\"}", false);
    return;
  }
  if (ec) return;
  try {
    serve();
  } catch (const std::exception& e) {
    ServerLog::warn(std::string("request failed: ") + e.what());
    respond(http::status::internal_server_error, "{\"error\":\"server error\"}", false);
  }
}

void HttpsConnection::serve() {
  const auto& request = parser_->get();
  const bool keepAlive = request.keep_alive();
  const std::string_view target = view(request.target());
  const auto question = target.find('?');
  HttpRequest exchange;
  exchange.method = view(request.method_string());
  exchange.path = target.substr(0, question);
  exchange.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  exchange.host = view(request[http::field::host]);
  exchange.origin = view(request[http::field::origin]);
  exchange.contentType = view(request[http::field::content_type]);
  exchange.authorization = view(request[http::field::authorization]);
  exchange.body = request.body();
  exchange.address = address_;
  HttpReply reply = site_.handle(exchange);
  respond(static_cast<http::status>(reply.status), std::move(reply.body), keepAlive, reply.page);
}

void HttpsConnection::respond(http::status status, std::string body, bool keepAlive, bool page) {
  response_ = {};
  response_.version(11);
  response_.result(status);
  response_.set(http::field::server, "kelo-signal");
  response_.set(http::field::cache_control, "no-store");
  response_.set("X-Content-Type-Options", "nosniff");
  if (page) {
    // No scripts, nothing from elsewhere, never inside another site's frame; a
    // form posts only here, and the address (with its sign-in code) is never
    // sent to another site as a referrer.
    response_.set(http::field::content_type, "text/html; charset=utf-8");
    response_.set("Content-Security-Policy",
                  "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; "
                  "base-uri 'none'");
    response_.set("X-Frame-Options", "DENY");
    response_.set("Referrer-Policy", "same-origin");
  } else {
    response_.set(http::field::content_type, "application/json; charset=utf-8");
  }
  response_.keep_alive(keepAlive);
  response_.body() = std::move(body);
  response_.prepare_payload();
  beast::get_lowest_layer(stream_).expires_after(kWriteLimit);
  http::async_write(stream_, response_, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
    if (ec) return;
    if (keepAlive)
      self->readRequest();
    else
      self->shutdown();
  });
}

void HttpsConnection::shutdown() {
  beast::get_lowest_layer(stream_).expires_after(kHandshakeLimit);
  stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
}

}  // namespace kelo::server
