/*
 * Checks TouchGestures against fixed thresholds and hand-advanced timers. Touch points go in by id
 * through pointDown, pointMove and pointUp. The class answers through five callbacks: tap, double
 * tap, long press, and the start and update of a scale around the fingers' focal point. A tap is
 * held back for the double-tap interval in case a second one follows, while moving beyond the slop
 * or adding a finger turns the touch into a pan or a scale. The last suite feeds the same touches
 * to PointerInput as well and checks the input messages and cursor that result.
 */
#include "app/ui/viewer/touch_gestures.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <gtest/gtest.h>

#include "app/ui/viewer/pointer_input.h"
#include "app/ui/viewer/stroke_buffer.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/viewer/input_log.h"
#include "tests/ui/viewer/manual_timers.h"

namespace kelo {
namespace {

using std::chrono::milliseconds;

// Slop 10 px, a double-tap interval of 400 ms and a long press of 800 ms. With the second value at
// 100, taps 58 px apart still pair up, while a press 200 px away does not.
const TouchGestures::Thresholds kThresholds{10, 100, milliseconds(400), milliseconds(800)};

class TouchGesturesTest : public ::testing::Test {
 protected:
  test::ManualTimers clock;
  QStringList seen;
  // The callbacks in order are tap, double tap, long press, scale start with the focal point, and
  // scale update with the focal point and finger count. Each one leaves a line in seen.
  TouchGestures gestures{{[this] { seen.append("tap"); }, [this] { seen.append("double"); },
                          [this] { seen.append("long"); },
                          [this](QPointF f) { seen.append(QStringLiteral("start %1,%2").arg(f.x()).arg(f.y())); },
                          [this](QPointF f, int n) {
                            seen.append(QStringLiteral("update %1,%2 %3").arg(f.x()).arg(f.y()).arg(n));
                          }},
                         kThresholds, clock.timers()};

  QStringList take() {
    QStringList out;
    out.swap(seen);
    return out;
  }
  // The default 50 ms hold is far below the 800 ms long press, so this makes a plain tap.
  void tapAt(QPointF p, milliseconds hold = milliseconds(50)) {
    gestures.pointDown(1, p);
    clock.advance(hold);
    gestures.pointUp(1, p);
  }
};

TEST_F(TouchGesturesTest, ATapIsReportedOnceNoSecondTapFollows) {
  tapAt({100, 100});
  // The tap waits for a possible partner, counted from the release. At 399 ms it is still
  // unreported; at 400 ms it is reported and its timer is gone.
  clock.advance(milliseconds(399));
  EXPECT_TRUE(seen.isEmpty());
  clock.advance(milliseconds(1));
  EXPECT_EQ(take(), QStringList({"tap"}));
  EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(TouchGesturesTest, TwoTapsCloseInTimeAndPlaceAreADoubleTap) {
  tapAt({100, 100});
  clock.advance(milliseconds(200));
  tapAt({150, 130});
  // The second tap comes 200 ms after the first release and about 58 px away (√(50² + 30²)),
  // within both limits. The pair reports only "double", with no lone tap later.
  EXPECT_EQ(take(), QStringList({"double"}));
  clock.advance(milliseconds(1000));
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(TouchGesturesTest, TapsTooLateOrTooFarApartAreTwoTaps) {
  tapAt({100, 100});
  // 500 ms exceeds the 400 ms interval, so each tap is reported alone.
  clock.advance(milliseconds(500));
  tapAt({100, 100});
  clock.advance(milliseconds(500));
  EXPECT_EQ(take(), QStringList({"tap", "tap"}));
  tapAt({100, 100});
  clock.advance(milliseconds(100));
  gestures.pointDown(1, {300, 100});  // the first tap is settled by a press far away
  EXPECT_EQ(take(), QStringList({"tap"}));
  gestures.pointUp(1, {300, 100});
  clock.advance(milliseconds(400));
  EXPECT_EQ(take(), QStringList({"tap"}));
}

TEST_F(TouchGesturesTest, AFingerHeldStillIsALongPress) {
  gestures.pointDown(1, {100, 100});
  gestures.pointMove(1, {105, 105});  // within the slop
  // The long press is timed from the press: 799 ms gives nothing and 800 ms gives "long".
  clock.advance(milliseconds(799));
  EXPECT_TRUE(seen.isEmpty());
  clock.advance(milliseconds(1));
  EXPECT_EQ(take(), QStringList({"long"}));
  gestures.pointMove(1, {200, 200});
  gestures.pointUp(1, {200, 200});
  clock.advance(milliseconds(1000));
  // After a long press, neither the later move nor the release reports anything.
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(TouchGesturesTest, AFingerMovedBeyondTheSlopPans) {
  gestures.pointDown(1, {100, 100});
  gestures.pointMove(1, {100, 110});  // exactly the slop: still a tap candidate
  EXPECT_TRUE(seen.isEmpty());
  // At 11 px the move is beyond the slop, so the pan starts with this point as its focal point.
  // Each later move is an update with one finger.
  gestures.pointMove(1, {100, 111});
  gestures.pointMove(1, {100, 120});
  gestures.pointUp(1, {100, 120});
  clock.advance(milliseconds(1000));
  // The release ends the pan without a report of its own.
  EXPECT_EQ(take(), QStringList({"start 100,111", "update 100,120 1"}));
}

TEST_F(TouchGesturesTest, ASecondFingerStartsAScaleAndChangesOfFingersRestartIt) {
  gestures.pointDown(1, {100, 100});
  gestures.pointDown(2, {200, 100});
  gestures.pointMove(2, {200, 120});
  gestures.pointDown(3, {300, 300});
  gestures.pointUp(1, {100, 100});
  gestures.pointMove(3, {300, 310});
  gestures.pointUp(2, {200, 120});
  gestures.pointUp(3, {300, 310});
  clock.advance(milliseconds(1000));
  // Worked: fingers at (100,100) and (200,100) start at their mean, (150,100), and moving the
  // second to (200,120) updates to (150,110). A third finger restarts at ((100+200+300)/3,
  // (100+120+300)/3) = (200, 173.333). Lifting the first restarts at the mean of (200,120) and
  // (300,300), which is (250,210), and the move to (300,310) updates to (250,215). Lifting the
  // second restarts with one finger at (300,310), and the last lift reports nothing.
  EXPECT_EQ(take(), QStringList({"start 150,100", "update 150,110 2", "start 200,173.333", "start 250,210",
                                 "update 250,215 2", "start 300,310"}));
}

TEST_F(TouchGesturesTest, ASecondTapThatPansLeavesTheFirstATap) {
  tapAt({100, 100});
  clock.advance(milliseconds(100));
  gestures.pointDown(1, {100, 100});
  gestures.pointMove(1, {100, 150});
  // The second touch's pan settles the first touch as a single tap before the pan starts.
  EXPECT_EQ(take(), QStringList({"tap", "start 100,150"}));
  gestures.pointUp(1, {100, 150});
}

TEST_F(TouchGesturesTest, CancelForgetsEverything) {
  tapAt({100, 100});
  gestures.pointDown(1, {100, 100});
  // Cancel drops both the tap waiting for a partner and the finger still down.
  gestures.cancel();
  clock.advance(milliseconds(2000));
  EXPECT_TRUE(seen.isEmpty());
  EXPECT_EQ(clock.activeTimers(), 0);
  gestures.pointUp(1, {100, 100});  // unknown point: ignored
  gestures.pointMove(7, {1, 1});
  EXPECT_TRUE(seen.isEmpty());
}

TEST(TouchGesturesThresholds, ComeFromThePlatform) {
  const auto t = TouchGestures::platformThresholds();
  const QStyleHints* h = QGuiApplication::styleHints();
  // The platform's style hints supply the slop in pixels and the double-tap and long-press times
  // in milliseconds.
  EXPECT_EQ(t.slop, h->startDragDistance());
  EXPECT_EQ(t.doubleTapInterval.count(), h->mouseDoubleClickInterval());
  EXPECT_EQ(t.longPress.count(), h->mousePressAndHoldInterval());
}

// Gestures and pointer handlers together, as the video area wires them.
class TouchModeTest : public ::testing::Test {
 protected:
  using Device = PointerInput::Device;
  test::ManualTimers clock;
  test::InputLog log;
  // The stroke buffer is built with empty callbacks, and PointerInput is constructed over it.
  StrokeBuffer strokes{{}, clock.timers()};
  // PointerInput reports input messages and cursor moves to the log, and its third callback is
  // left empty.
  PointerInput pointer{{[this](const Json& m) { log.input(m); }, [this](double x, double y) { log.move(x, y); }, {}},
                       strokes};
  const VideoArea area{{1000, 500}, {800, 800}};  // picture 500×500 at x 250
  // Each gesture calls the matching pointer handler, and scale updates also pass the area.
  TouchGestures gestures{{[this] { pointer.tap(); }, [this] { pointer.doubleTap(); }, [this] { pointer.longPress(); },
                          [this](QPointF f) { pointer.scaleStart(f); },
                          [this](QPointF f, int n) { pointer.scaleUpdate(area, f, n); }},
                         kThresholds, clock.timers()};

  // Each touch goes first to the pointer handler and then to the gestures, with the same point for
  // both.
  void down(int id, QPointF p) {
    pointer.pointerDown(area, p, Device::touch, Qt::LeftButton);
    gestures.pointDown(id, p);
  }
  void move(int id, QPointF p) {
    pointer.pointerMove(area, p, Device::touch);
    gestures.pointMove(id, p);
  }
  void up(int id, QPointF p) {
    pointer.pointerUp(Device::touch);
    gestures.pointUp(id, p);
  }
};

TEST_F(TouchModeTest, TapClicksWhereTheCursorStands) {
  down(1, {300, 50});
  up(1, {300, 50});
  clock.advance(kThresholds.doubleTapInterval);
  // Once the double-tap interval has passed, the tap clicks button 0. The cursor is at (0.5, 0.5),
  // not at the finger's point, which would be ((300 − 250)/500, 50/500) = (0.1, 0.1) in the
  // picture.
  EXPECT_EQ(log.take(), QStringList({"md 0", "mu 0"}));
  EXPECT_EQ(pointer.cursor(), QPointF(0.5, 0.5));
}

TEST_F(TouchModeTest, OneFingerPanMovesTheCursorTwoFingersScroll) {
  down(1, {500, 200});
  move(1, {500, 220});  // beyond the slop: the pan starts here
  move(1, {500, 230});  // 10 px down
  // The expected y puts the 10 px of finger travel at 22 px of the 500 px picture, which is 2.2
  // times the travel.
  EXPECT_NEAR(pointer.cursor().y(), 0.5 + 22.0 / 500, 1e-12);
  log.take();
  // A second finger turns the touch into a scale around the two fingers' mean, (550, 230).
  down(2, {600, 230});
  move(2, {600, 250});  // the focal point moves 10 px down
  // The focal point moves from (550,230) to (550,240), and the host gets a wheel message of 0
  // across and −20 rather than a cursor move.
  EXPECT_EQ(log.take(), QStringList({"wh 0 -20"}));
  up(2, {600, 250});
  up(1, {500, 230});
  // After both fingers lift, no pointer is counted as down.
  EXPECT_EQ(pointer.pointersDown(), 0);
}

TEST_F(TouchModeTest, LongPressClicksTheSecondaryButton) {
  down(1, {500, 200});
  clock.advance(kThresholds.longPress);
  up(1, {500, 200});
  // Holding for the long-press time gives a press and release of button 1 instead of button 0.
  EXPECT_EQ(log.take(), QStringList({"md 1", "mu 1"}));
}

}  // namespace
}  // namespace kelo
