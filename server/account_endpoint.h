#pragma once

#include <chrono>
#include <functional>

#include "server/http_exchange.h"
#include "server/token_buckets.h"

namespace kelo::server {

class AccountStore;
class AddressLimits;

// The account service at "api.php": JSON POSTs of {"op", …} from the app's
// account client, answered with JSON objects (the app reads the body whatever
// the status):
//   device_start            → {"code", "url"}: a sign-in's one-time code and the
//                             address of the sign-in page that confirms it
//   device_poll {"code"}    → {"status": "pending" | "expired"}, or once
//                             confirmed {"status": "ok", "token", "user"}
//   me                      → {"user": {"name", "email"}}
//   logout                  → {"ok": true}, the token presented is revoked
//   delete_account          → {"ok": true}, the user and all its rows are gone
//   usage {"seconds", "platform", "version", "role"} → {"ok": true}
// The last four need "Authorization: Bearer <token>"; without a valid one the
// answer is {"error": "unauthorized"} (401). A body that is not a JSON object
// within the bounds of RequestBody, an unknown "op" or a parameter of the wrong
// type or range is refused with 400 {"error"} and changes nothing.
class AccountEndpoint {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  // Reports a user may make per hour (a report follows a finished session of at least 5 s).
  static constexpr int kUsagePerHour = 120;

  // An empty clock means the steady clock.
  AccountEndpoint(AccountStore& store, AddressLimits& limits, Clock clock = {});

  HttpReply handle(const HttpRequest& request);
  // Forgets users whose budget of usage reports is full again; run it now and then.
  void prune();
  std::size_t usersCounted() const { return usageByUser_.keyCount(); }

 private:
  AccountStore& store_;
  AddressLimits& limits_;
  Clock clock_;
  TimePoint now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

  TokenBuckets usageByUser_;
};

}  // namespace kelo::server
