/*
 * Keeps one refilling budget per key. take tops up a bucket for the time since it was last
 * touched, then spends one unit if a whole one is there; for example, with capacity 3 and 0.5 per
 * second, a key emptied at t=0 is refused at t=1s (0.5) and granted at t=2s (1.0).
 */
#include "server/token_buckets.h"

#include <algorithm>

namespace kelo::server {

TokenBuckets::TokenBuckets(double capacity, double perSecond) : capacity_(capacity), perSecond_(perSecond) {}

double TokenBuckets::level(const Bucket& b, TimePoint now) const {
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  return std::min(capacity_, b.tokens + std::max(0.0, elapsed) * perSecond_);
}

bool TokenBuckets::take(std::string_view key, TimePoint now) {
  // A key not seen before, or one that was pruned, starts full.
  auto [it, inserted] = buckets_.try_emplace(std::string(key.substr(0, kMaxKeyBytes)), Bucket{capacity_, now});
  Bucket& b = it->second;
  b.tokens = level(b, now);
  b.at = now;
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

void TokenBuckets::prune(TimePoint now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    // A full bucket gives the same answers as an absent one, so dropping it changes nothing.
    if (level(it->second, now) >= capacity_)
      it = buckets_.erase(it);
    else
      ++it;
  }
}

}  // namespace kelo::server
