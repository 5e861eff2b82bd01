#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelo::server {

// Counts attempts per key in a sliding window. hit() records every attempt,
// also one that is refused, so that someone who keeps trying stays refused;
// take() records only those it grants, for a budget that refused attempts must
// not use up (a device's, which others share).
class RateLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Keys come from peers; longer ones are cut so that no key can grow memory.
  static constexpr std::size_t kMaxKeyBytes = 64;

  RateLimiter(int limit, std::chrono::milliseconds window);

  // Records an attempt for key at now; true while the key has made at most
  // `limit` attempts within the window ending at now.
  bool hit(std::string_view key, TimePoint now);
  // Records an attempt for key at now only when it is within the limit, and says whether it was.
  bool take(std::string_view key, TimePoint now);
  // Attempts of key recorded within the window ending at now.
  std::size_t count(std::string_view key, TimePoint now);
  // Forgets keys whose attempts all lie outside the window.
  void prune(TimePoint now);
  std::size_t keyCount() const { return attempts_.size(); }

 private:
  int limit_;
  std::chrono::milliseconds window_;
  std::unordered_map<std::string, std::deque<TimePoint>> attempts_;
};

}  // namespace kelo::server
