#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "server/token_buckets.h"

namespace kelo::server {

struct AddressLimitSettings {
  // Requests of any kind per second from one address, with bursts of twice as many.
  double requestsPerSecond = 200;
  // Requests that make something new (a client's hello, a sign-in's start) per
  // minute from one address, with a burst of as many.
  int creationsPerMinute = 120;
};

// The budgets every HTTPS request is charged against, by the peer's address
// key (see addressKey): generous enough for an office of polling clients
// behind one address, far below what one machine can send.
class AddressLimits {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // An empty clock means the steady clock.
  explicit AddressLimits(AddressLimitSettings settings = {}, Clock clock = {});

  bool request(std::string_view address) { return requests_.take(address, now()); }
  bool creation(std::string_view address) { return creations_.take(address, now()); }
  // Forgets addresses whose budgets are full again; run it now and then.
  void prune();

 private:
  TimePoint now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

  Clock clock_;
  TokenBuckets requests_;
  TokenBuckets creations_;
};

}  // namespace kelo::server
