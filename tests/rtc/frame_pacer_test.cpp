#include "rtc/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelo::rtc {
namespace {

constexpr qint64 kMs = 1000000;
constexpr qint64 kSecond = 1000 * kMs;

// Offers a frame at each of `times` (ns, rising); returns how many may go at once.
int passed(FramePacer& pacer, const std::vector<qint64>& times) {
  int count = 0;
  for (qint64 t : times) {
    if (pacer.wait(t) == 0) {
      pacer.sent(t);
      ++count;
    }
  }
  return count;
}

std::vector<qint64> every(qint64 step, qint64 until, qint64 from = 0) {
  std::vector<qint64> times;
  for (qint64 t = from; t < until; t += step) times.push_back(t);
  return times;
}

TEST(FramePacer, ASourceFasterThanTheCapGetsTheCapAndNoMore) {
  for (double fps : {5.0, 30.0, 60.0}) {
    SCOPED_TRACE(fps);
    FramePacer pacer(fps);
    // A change every millisecond for a second.
    const int count = passed(pacer, every(kMs, kSecond));
    EXPECT_GE(count, int(fps));
    EXPECT_LE(count, 2 + int(fps * 1.05 + 1));
  }
}

TEST(FramePacer, ASourceAtTheCapIsNeverHeldBackEvenWithJitter) {
  FramePacer pacer(60);
  const qint64 period = kSecond / 60;
  std::vector<qint64> times;
  // Every other frame a third of a period late, then back on time.
  for (int i = 0; i < 600; ++i) times.push_back(i * period + (i % 2 ? period / 3 : 0));
  EXPECT_EQ(passed(pacer, times), 600);
}

TEST(FramePacer, AnEarlyFrameWaitsExactlyForItsSlot) {
  FramePacer pacer(10);
  ASSERT_EQ(pacer.wait(0), 0);
  pacer.sent(0);
  // A second frame may follow at once (the bucket holds two); a third waits.
  ASSERT_EQ(pacer.wait(kMs), 0);
  pacer.sent(kMs);
  const qint64 early = pacer.wait(2 * kMs);
  ASSERT_GT(early, 0);
  EXPECT_LE(early, kSecond / 10);
  EXPECT_GT(pacer.wait(2 * kMs + early - 1), 0);
  EXPECT_EQ(pacer.wait(2 * kMs + early), 0);
}

TEST(FramePacer, NoCap) {
  for (double fps : {0.0, -1.0}) {
    FramePacer pacer(fps);
    EXPECT_EQ(passed(pacer, every(kMs / 10, kMs * 100)), 1000);
  }
  // A cap lifted while frames wait lets the next one go at once.
  FramePacer pacer(1);
  passed(pacer, every(kMs, 10 * kMs));
  ASSERT_GT(pacer.wait(10 * kMs), 0);
  pacer.setRate(0);
  EXPECT_EQ(pacer.wait(10 * kMs), 0);
}

}  // namespace
}  // namespace kelo::rtc
