#include "server/https_connection.h"

#include <algorithm>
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
constexpr auto kWriteLimit = std::chrono::seconds(10);
// A body somewhat over its path's limit is read and thrown away, so that an
// ordinary HTTP client, still sending it, gets the answer 400; a larger one
// closes the connection unread.
constexpr std::uint64_t kDrainLimit = 1 << 20;
constexpr std::size_t kDrainPiece = 16 * 1024;
// What the read buffer may grow to: a header, the largest body and what a
// client may have sent after them.
constexpr std::size_t kBufferLimit = HttpsConnection::kHeaderLimit + RequestBody::kMaxBytes + 16 * 1024;

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }
}  // namespace

HttpsConnection::HttpsConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                                 HttpsSite& site, std::shared_ptr<ConnectionTable> table)
    : stream_(std::move(socket), tls), site_(site), table_(std::move(table)), buffer_(kBufferLimit) {}

HttpsConnection::~HttpsConnection() { table_->release(id_); }

bool HttpsConnection::admit(const std::string& address) {
  address_ = address;
  std::weak_ptr<HttpsConnection> weak = weak_from_this();
  id_ = table_->admit(address, std::chrono::steady_clock::now(), [weak] {
    if (auto self = weak.lock()) self->close();
  });
  return id_ != 0;
}

void HttpsConnection::touch() { table_->touch(id_, std::chrono::steady_clock::now()); }

void HttpsConnection::close() {
  beast::error_code ec;
  beast::get_lowest_layer(stream_).socket().close(ec);
}

void HttpsConnection::start() {
  beast::get_lowest_layer(stream_).expires_after(kHandshakeLimit);
  stream_.async_handshake(boost::asio::ssl::stream_base::server,
                          [self = shared_from_this()](beast::error_code ec) {
                            if (ec) return;  // the socket closes with the last reference
                            self->readRequest();
                          });
}

void HttpsConnection::readRequest() {
  table_->letGo(id_);
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  // Past this the header alone is answered; onHeader applies the path's own limit.
  parser_->body_limit(kDrainLimit);
  // An idle connection keeps no memory beyond the TLS state.
  if (buffer_.size() == 0) buffer_.shrink_to_fit();
  // The next request's header must arrive within this time.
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
  touch();
  const std::uint64_t length = parser_->content_length().value_or(0);
  const std::string_view target = view(parser_->get().target());
  if (length > HttpsSite::bodyLimit(target.substr(0, target.find('?')))) {
    beast::get_lowest_layer(stream_).expires_after(kBodyTimeLimit);
    drain(length);
    return;
  }
  if (!table_->hold(id_, static_cast<std::size_t>(length), std::chrono::steady_clock::now())) {
    // Larger than all the bodies this address may hold at once.
    respond(http::status::too_many_requests, "{\"error\":\"rate_limited\"}", false);
    return;
  }
  beast::get_lowest_layer(stream_).expires_after(kBodyTimeLimit);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code readError, std::size_t) {
    self->onRead(readError);
  });
}

void HttpsConnection::drain(std::uint64_t left) {
  // What came with the header goes first; nothing of it is kept.
  const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
  buffer_.consume(buffered);
  left -= buffered;
  if (left == 0) {
    scratch_.reset();
    respond(http::status::bad_request, "{\"error\":\"body too large\"}", false);
    return;
  }
  if (!scratch_) scratch_ = std::make_unique<std::array<char, kDrainPiece>>();
  const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kDrainPiece));
  stream_.async_read_some(boost::asio::buffer(scratch_->data(), piece),
                          [self = shared_from_this(), left](beast::error_code ec, std::size_t n) {
                            if (ec) return;
                            self->drain(left - n);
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
  touch();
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
  std::string standing;
  exchange.standing = &standing;
  HttpReply reply = site_.handle(exchange);
  table_->vouch(id_, standing);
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
  // The request is answered: its body goes, and with it the hold on the address's budget.
  parser_.reset();
  table_->letGo(id_);
  http::async_write(stream_, response_, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
    self->response_ = {};
    if (ec) return;
    self->touch();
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
