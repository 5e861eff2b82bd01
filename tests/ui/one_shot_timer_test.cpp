/*
 * Checks the standard session clock's one-shot timers against a real event loop: one firing per
 * start, a restart from inside the callback, no firing after stop or destruction, and a second
 * start replacing the first wait. Because the waits are real, the absence of a firing is shown
 * with a marker timer started later with a longer wait; waitUntil spins the loop until the marker
 * has fired, by which point the earlier short waits would have fired too.
 */
#include "app/core/clock/session_clock.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using std::chrono::milliseconds;

TEST(QtOneShotTimer, FiresOnceAndCanStartAgainFromItsCallback) {
  auto timer = SessionClock::standard()->makeOneShot();
  int fired = 0;
  // [&] captures fire by reference so the lambda can pass itself to start; a copy would hold fire
  // while it is still empty.
  std::function<void()> fire = [&] {
    // The first firing restarts the timer; the second makes fired 2 and does not restart it.
    if (++fired == 1) timer->start(milliseconds(1), fire);
  };
  timer->start(milliseconds(1), fire);
  EXPECT_TRUE(timer->isActive());
  ASSERT_TRUE(test::waitUntil([&] { return fired == 2; }));
  // After the second firing nothing restarted it, so the timer is idle.
  EXPECT_FALSE(timer->isActive());
}

TEST(QtOneShotTimer, StoppedOrDestroyedTimersDoNotFire) {
  int fired = 0;
  auto stopped = SessionClock::standard()->makeOneShot();
  stopped->start(milliseconds(0), [&] { ++fired; });
  stopped->stop();
  EXPECT_FALSE(stopped->isActive());
  {
    auto gone = SessionClock::standard()->makeOneShot();
    // gone is destroyed at the end of the block, before the loop runs, so its 0 ms wait can never
    // fire.
    gone->start(milliseconds(0), [&] { ++fired; });
  }
  // A later timer's callback marks the point by which the others would have fired.
  bool marker = false;
  auto last = SessionClock::standard()->makeOneShot();
  last->start(milliseconds(5), [&] { marker = true; });
  ASSERT_TRUE(test::waitUntil([&] { return marker; }));
  EXPECT_EQ(fired, 0);
}

TEST(QtOneShotTimer, StartingAgainReplacesTheWait) {
  auto timer = SessionClock::standard()->makeOneShot();
  QStringList fired;
  timer->start(milliseconds(0), [&] { fired.append("first"); });
  // The second start comes before the loop runs, so it replaces the 0 ms wait; fired must end up
  // holding "second" only.
  timer->start(milliseconds(1), [&] { fired.append("second"); });
  ASSERT_TRUE(test::waitUntil([&] { return !fired.isEmpty(); }));
  bool marker = false;
  auto last = SessionClock::standard()->makeOneShot();
  last->start(milliseconds(5), [&] { marker = true; });
  ASSERT_TRUE(test::waitUntil([&] { return marker; }));
  EXPECT_EQ(fired, QStringList({"second"}));
}

}  // namespace
}  // namespace kelo
