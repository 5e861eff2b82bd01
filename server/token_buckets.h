#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelo::server {

// A budget per key that refills steadily: up to `capacity` attempts at once,
// then `perSecond` more each second. Only granted attempts spend it. Memory is
// one small entry per key, so it suits high rates (requests per second) where
// a log of every attempt would not.
class TokenBuckets {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Keys come from peers; longer ones are cut so that no key can grow memory.
  static constexpr std::size_t kMaxKeyBytes = 64;

  TokenBuckets(double capacity, double perSecond);

  // Spends one unit of key's budget at now; false (and nothing spent) when empty.
  bool take(std::string_view key, TimePoint now);
  // Forgets keys whose budget has refilled completely: they are as good as new.
  void prune(TimePoint now);
  std::size_t keyCount() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    TimePoint at;
  };
  double level(const Bucket& b, TimePoint now) const;

  double capacity_;
  double perSecond_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kelo::server
