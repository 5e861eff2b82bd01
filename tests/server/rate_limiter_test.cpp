#include "server/rate_limiter.h"

#include "server/token_buckets.h"

#include <gtest/gtest.h>

namespace kelo::server::test {
namespace {

using std::chrono::seconds;

TEST(RateLimiterTest, SlidingWindowPerKey) {
  RateLimiter limiter(2, seconds(60));
  const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
  EXPECT_TRUE(limiter.hit("a", t0));
  EXPECT_TRUE(limiter.hit("a", t0 + seconds(10)));
  EXPECT_FALSE(limiter.hit("a", t0 + seconds(20)));
  EXPECT_TRUE(limiter.hit("b", t0 + seconds(20)));
  // Refused attempts count too: at t0+61 the window still holds t0+10 and t0+20.
  EXPECT_FALSE(limiter.hit("a", t0 + seconds(61)));
  // Quiet for a whole minute: allowed again.
  EXPECT_TRUE(limiter.hit("a", t0 + seconds(122)));
}

TEST(RateLimiterTest, PruneForgetsQuietKeys) {
  RateLimiter limiter(1, seconds(60));
  const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
  limiter.hit("a", t0);
  limiter.hit("b", t0 + seconds(30));
  limiter.prune(t0 + seconds(60));
  EXPECT_EQ(limiter.keyCount(), 1u);
  limiter.prune(t0 + seconds(90));
  EXPECT_EQ(limiter.keyCount(), 0u);
}

TEST(RateLimiterTest, KeysFromPeersAreBoundedInLength) {
  RateLimiter limiter(1, seconds(60));
  TokenBuckets buckets(1, 1);
  const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
  for (char c : std::string("abcdefgh")) {
    const std::string hostile = std::string(100000, '9') + c;
    limiter.hit(hostile, t0);
    buckets.take(hostile, t0);
  }
  EXPECT_EQ(limiter.keyCount(), 1u);
  EXPECT_EQ(buckets.keyCount(), 1u);
}

TEST(TokenBucketsTest, BurstThenSteadyRefillPerKey) {
  TokenBuckets buckets(3, 0.5);  // three at once, then one every 2 s
  const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
  std::vector<bool> granted;
  for (int i = 0; i < 4; ++i) granted.push_back(buckets.take("a", t0));
  EXPECT_EQ(granted, (std::vector<bool>{true, true, true, false}));
  EXPECT_TRUE(buckets.take("b", t0));
  // Refused attempts spend nothing: after 2 s exactly one more.
  EXPECT_TRUE(buckets.take("a", t0 + seconds(2)));
  EXPECT_FALSE(buckets.take("a", t0 + seconds(2)));
  // A key whose budget is full again is forgotten by the prune: "b" after 2 s, "a" after 6 more.
  buckets.prune(t0 + seconds(5));
  EXPECT_EQ(buckets.keyCount(), 1u);
  buckets.prune(t0 + seconds(8));
  EXPECT_EQ(buckets.keyCount(), 0u);
}

}  // namespace
}  // namespace kelo::server::test
