#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QPointF>

#include "app/core/clock/session_clock.h"

class QTouchEvent;

namespace kelo {

// Tells taps, double taps, long presses and pans/pinches ("scale") apart in the
// touch points of the video area. Qt's own gestures have no one-finger pan and
// no double tap, so the area recognises them here, with the platform's
// thresholds (QStyleHints) for distance and time.
//
// One finger that goes down and up without moving beyond the slop is a tap;
// the tap is reported once the double-tap interval has passed without a second
// one, and a second tap near the first within the interval makes a double tap
// instead. A finger held still for the long-press time is a long press. A
// finger that moves beyond the slop, or a second finger, starts a scale
// gesture: scaleStart with the focal point (the centroid of the fingers), then
// scaleUpdate on every move. A finger added or lifted during the gesture
// starts it again at the new focal point, so the focal point never jumps.
class TouchGestures {
 public:
  struct Thresholds {
    double slop = 10;                         // logical pixels before a touch counts as moving
    double doubleTapSlop = 100;               // greatest distance between the two taps of a double tap
    std::chrono::milliseconds doubleTapInterval{400};
    std::chrono::milliseconds longPress{800};
  };
  // The platform's values: start-drag distance, double-click interval, press-and-hold interval.
  static Thresholds platformThresholds();

  struct Handlers {
    std::function<void()> tap;
    std::function<void()> doubleTap;
    std::function<void()> longPress;
    std::function<void(QPointF focal)> scaleStart;
    std::function<void(QPointF focal, int pointerCount)> scaleUpdate;
  };

  TouchGestures(Handlers handlers, Thresholds thresholds, std::shared_ptr<SessionClock> clock = SessionClock::standard());
  ~TouchGestures();
  TouchGestures(const TouchGestures&) = delete;
  TouchGestures& operator=(const TouchGestures&) = delete;

  // One touch point, by its id, in the area's logical pixels.
  void pointDown(int id, QPointF position);
  void pointMove(int id, QPointF position);
  void pointUp(int id, QPointF position);
  // The touch sequence was cancelled: forget it without reporting anything.
  void cancel();
  // Feeds every point of a touch event (begin, update, end, cancel).
  void touchEvent(const QTouchEvent& event);

 private:
  enum class Phase { idle, pressed, scaling, held };
  struct Point {
    QPointF start;
    QPointF now;
  };

  QPointF focal() const;
  void startScale();
  void longPressed();
  void firePendingTap();
  template <typename... A>
  static void call(const std::function<void(A...)>& f, A... a) {
    if (f) f(a...);
  }

  Handlers handlers_;
  Thresholds thresholds_;
  std::unique_ptr<OneShotTimer> longPressTimer_;
  std::unique_ptr<OneShotTimer> doubleTapTimer_;
  QHash<int, Point> points_;
  Phase phase_ = Phase::idle;
  // Where the first tap of a possible double tap was.
  std::optional<QPointF> pendingTap_;
  // The pressed finger is the second tap of a possible double tap.
  bool secondTap_ = false;
};

}  // namespace kelo
