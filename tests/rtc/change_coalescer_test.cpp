#include "rtc/change_coalescer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace kelo::rtc {
namespace {

constexpr qint64 kMs = ChangeCoalescer::kMs;

// Feeds damage reports at `times` (ns, rising) as the capture thread does, and
// takes a picture as soon as the coalescer lets it, before the next report if
// it is due by then; returns when each picture was taken.
std::vector<qint64> pictures(ChangeCoalescer& coalescer, const std::vector<qint64>& times) {
  std::vector<qint64> taken;
  for (size_t i = 0; i < times.size(); ++i) {
    coalescer.drawn(times[i]);
    const qint64 due = times[i] + coalescer.wait(times[i]);
    const qint64 next = i + 1 < times.size() ? times[i + 1] : LLONG_MAX;
    if (due < next) {
      EXPECT_EQ(coalescer.wait(due), 0);
      coalescer.taken(due);
      taken.push_back(due);
    }
  }
  return taken;
}

// `count` drawings `every` apart from `from`, each reported in parts at `parts` after its start.
std::vector<qint64> drawings(int count, qint64 every, const std::vector<qint64>& parts, qint64 from = 0) {
  std::vector<qint64> times;
  for (int i = 0; i < count; ++i)
    for (qint64 part : parts) times.push_back(from + i * every + part);
  return times;
}

// `count` parts evenly over `span`, the first at 0.
std::vector<qint64> spread(int count, qint64 span) {
  std::vector<qint64> parts;
  for (int i = 0; i < count; ++i) parts.push_back(span * i / (count - 1));
  return parts;
}

// A picture that holds drawing i whole: taken after its last part, before the next drawing.
int wholeDrawings(const std::vector<qint64>& taken, int count, qint64 every, qint64 lastPart) {
  int whole = 0;
  for (int i = 0; i < count; ++i) {
    int inside = 0;
    bool complete = false;
    for (qint64 t : taken) {
      if (t < i * every || t >= (i + 1) * every) continue;
      ++inside;
      complete = t >= i * every + lastPart;
    }
    whole += inside == 1 && complete;
  }
  return whole;
}

TEST(ChangeCoalescer, ADrawingInPartsBecomesOneFrameAfterTheFirst) {
  struct Case {
    const char* what;
    qint64 every;
    std::vector<qint64> parts;
  };
  const Case cases[] = {
      {"30 a second, a large image read in three parts", 33 * kMs, {0, kMs, 3 * kMs}},
      {"60 a second, two parts", 16 * kMs, {0, 2 * kMs}},
      {"30 a second, many small requests", 33 * kMs, {0, kMs / 4, kMs / 2, kMs, 2 * kMs}},
      {"30 a second, a whole screen in 17 requests read over 12 ms by a busy server", 33 * kMs, spread(17, 12 * kMs)},
      {"60 a second, the same over 10 ms", 16 * kMs, spread(17, 10 * kMs)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeCoalescer coalescer;
    constexpr int kCount = 30;
    const auto taken = pictures(coalescer, drawings(kCount, c.every, c.parts));
    // The first drawing teaches the pause (a picture at most for each of its
    // parts); every other one is one whole frame.
    EXPECT_LE(taken.size(), size_t(kCount - 1) + c.parts.size());
    EXPECT_GE(wholeDrawings(taken, kCount, c.every, c.parts.back()), kCount - 1);
  }
}

TEST(ChangeCoalescer, ALoneChangeIsNeverHeldBack) {
  ChangeCoalescer coalescer;
  // Before anything was learned.
  coalescer.drawn(0);
  EXPECT_EQ(coalescer.wait(0), 0);
  coalescer.taken(0);
  // Motion in parts teaches a pause.
  pictures(coalescer, drawings(10, 33 * kMs, {0, 3 * kMs}, kMs));
  ASSERT_GT(coalescer.settle(), 0);
  // After the screen stood still, a change alone goes at once.
  const qint64 later = 10 * 33 * kMs + ChangeCoalescer::kQuiet + kMs;
  coalescer.drawn(later);
  EXPECT_EQ(coalescer.wait(later), 0);
}

TEST(ChangeCoalescer, SeparateChangesEachGoAtOnce) {
  // Single requests further apart than a pause inside a drawing.
  for (qint64 every : {ChangeCoalescer::kTailGap + kMs, 16 * kMs, 100 * kMs}) {
    SCOPED_TRACE(every);
    ChangeCoalescer coalescer;
    const auto times = drawings(50, every, {0});
    EXPECT_EQ(pictures(coalescer, times), times);
  }
}

TEST(ChangeCoalescer, ContinuousDrawingStillGivesFrames) {
  ChangeCoalescer coalescer;
  // A report every millisecond for a second, after a drawing cut in two
  // taught the longest pause: no pause ever ends, and still a picture comes
  // at most kMaxHold after the first report it holds.
  pictures(coalescer, {0, 4 * kMs});
  std::vector<qint64> times;
  for (qint64 t = 10 * kMs; t < 1010 * kMs; t += kMs) times.push_back(t);
  const auto taken = pictures(coalescer, times);
  ASSERT_FALSE(taken.empty());
  qint64 previous = 10 * kMs;
  for (qint64 t : taken) {
    EXPECT_LE(t - previous, ChangeCoalescer::kMaxHold + kMs);
    previous = t;
  }
}

}  // namespace
}  // namespace kelo::rtc
