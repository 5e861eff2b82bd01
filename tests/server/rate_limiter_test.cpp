#include "server/rate_limiter.h"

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

}  // namespace
}  // namespace kelo::server::test
