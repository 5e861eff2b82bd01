#pragma once

#include <string>
#include <string_view>

namespace kelo::server {

// One request as the site's handlers see it, free of the HTTP library: the
// views point into the connection's parsed request and live while it is served.
struct HttpRequest {
  std::string_view method;  // "GET", "POST", …
  std::string_view path;    // without the query
  std::string_view query;   // after "?", empty when none
  std::string_view host;    // the Host header
  std::string_view origin;  // the Origin header, empty when absent
  std::string_view contentType;
  std::string_view authorization;
  std::string_view body;
  std::string address;  // the peer's address key, for the per-address limits
  // Set by the handler to the client the request was made for, when that
  // client holds a device ID or takes part in a session: the connection that
  // carried it then has standing. Untouched otherwise.
  std::string* standing = nullptr;
};

// What a handler answers: a JSON body by default, or an HTML page (which the
// connection sends with headers that keep it out of frames and forbid scripts).
struct HttpReply {
  int status = 200;
  std::string body;
  bool page = false;

  // {"error": reason}
  static HttpReply error(int status, std::string_view reason);
};

}  // namespace kelo::server
