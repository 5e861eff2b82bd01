#pragma once

#include <string>
#include <string_view>

#include "server/http_exchange.h"

namespace kelo::server {

class AddressLimits;
class SignalRouter;

// Turns the body of one POST into a call on the router and its reply into an
// HTTP status and body. A hello past its address's budget is refused with 429.
// A body that is too large, not a JSON object within the
// bounds of RequestBody, or a poll whose "out" is not a list of objects with a
// text "t", is refused whole with 400 before anything is handed on, so nothing
// changes. A poll of an unknown or expired client answers 404. A poll of a
// client that holds a device ID or takes part in a session names that client
// to the caller, so that the connection that carried it has standing.
class SignalEndpoint {
 public:
  using Reply = HttpReply;

  SignalEndpoint(SignalRouter& router, AddressLimits& limits) : router_(router), limits_(limits) {}

  // address: the peer's address key, for the per-address limits.
  // standing, when given, is set to the client of a poll that has standing.
  Reply handle(std::string_view body, const std::string& address, std::string* standing = nullptr);

 private:
  SignalRouter& router_;
  AddressLimits& limits_;
};

}  // namespace kelo::server
