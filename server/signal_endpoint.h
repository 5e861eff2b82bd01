#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelo::server {

class SignalRouter;

// Turns the body of one POST into a call on the router and its reply into an
// HTTP status and body. A body that is too large, not a JSON object, or a poll
// whose "out" is not a list of objects with a text "t", is refused whole with
// 400 before anything is handed on, so nothing changes. A poll of an unknown or
// expired client answers 404.
class SignalEndpoint {
 public:
  static constexpr std::size_t kMaxBodyBytes = 256 * 1024;

  struct Reply {
    int status = 200;
    std::string body;
  };

  explicit SignalEndpoint(SignalRouter& router) : router_(router) {}

  // address: the peer's IP address, for the per-address limits.
  Reply handle(std::string_view body, const std::string& address);

 private:
  SignalRouter& router_;
};

}  // namespace kelo::server
