/*
 * A state machine over the phases idle, pressed, scaling and held, fed one touch point at a time,
 * either through touchEvent or directly through pointDown, pointMove and pointUp. Points are kept
 * by id with their start and current positions, and the focal point is their average. Two one-shot
 * timers from the SessionClock drive the timed parts: the long-press timer moves pressed to held,
 * and the double-tap timer reports a pending tap once no second tap has come. Empty handlers are
 * skipped by call.
 */
#include "app/ui/viewer/touch_gestures.h"

#include <QGuiApplication>
#include <QLineF>
#include <QStyleHints>
#include <QTouchEvent>

namespace kelo {

TouchGestures::Thresholds TouchGestures::platformThresholds() {
  Thresholds t;
  // Without style hints, the defaults in Thresholds stay.
  if (const QStyleHints* h = QGuiApplication::styleHints()) {
    t.slop = h->startDragDistance();
    t.doubleTapInterval = std::chrono::milliseconds(h->mouseDoubleClickInterval());
    t.longPress = std::chrono::milliseconds(h->mousePressAndHoldInterval());
  }
  return t;
}

TouchGestures::TouchGestures(Handlers handlers, Thresholds thresholds, std::shared_ptr<SessionClock> clock)
    : handlers_(std::move(handlers)),
      thresholds_(thresholds),
      longPressTimer_(clock->makeOneShot()),
      doubleTapTimer_(clock->makeOneShot()) {}

TouchGestures::~TouchGestures() = default;

QPointF TouchGestures::focal() const {
  QPointF sum;
  for (const auto& p : points_) sum += p.now;
  // With no points, the zero sum is returned instead of dividing by zero; (0, 0) and (100, 50)
  // give (50, 25).
  return points_.isEmpty() ? sum : sum / double(points_.size());
}

void TouchGestures::firePendingTap() {
  if (!pendingTap_) return;
  // The pending tap is cleared and its timer stopped before tap is called, so one tap is reported
  // once only.
  pendingTap_.reset();
  doubleTapTimer_->stop();
  call(handlers_.tap);
}

void TouchGestures::startScale() {
  longPressTimer_->stop();
  // A second tap that turns into a drag leaves the first a single tap.
  if (secondTap_) firePendingTap();
  secondTap_ = false;
  phase_ = Phase::scaling;
  call(handlers_.scaleStart, focal());
}

void TouchGestures::longPressed() {
  // A timer firing after the phase has left pressed does nothing.
  if (phase_ != Phase::pressed) return;
  if (secondTap_) firePendingTap();
  secondTap_ = false;
  phase_ = Phase::held;
  call(handlers_.longPress);
}

void TouchGestures::pointDown(int id, QPointF position) {
  // insert replaces any entry that already has this id.
  points_.insert(id, Point{position, position});
  switch (phase_) {
    case Phase::idle:
      phase_ = Phase::pressed;
      if (pendingTap_) {
        // A press within doubleTapSlop (100 by default) of the first tap becomes its second tap,
        // and the timer is stopped so the first is not reported alone; farther away, the first is
        // reported now and this press starts anew.
        if (QLineF(*pendingTap_, position).length() <= thresholds_.doubleTapSlop) {
          secondTap_ = true;
          doubleTapTimer_->stop();
        } else {
          firePendingTap();
        }
      }
      // The long-press timer is armed only on the move from idle to pressed.
      longPressTimer_->start(thresholds_.longPress, [this] { longPressed(); });
      break;
    case Phase::pressed:
    // Another finger during a press, or during a scale, (re)starts the scale at the new focal
    // point.
    case Phase::scaling:
      startScale();
      break;
    // While held, extra fingers only join points_.
    case Phase::held:
      break;
  }
}

void TouchGestures::pointMove(int id, QPointF position) {
  auto it = points_.find(id);
  // Ids not being tracked, for example after cancel, are ignored.
  if (it == points_.end()) return;
  it->now = position;
  // The slop is measured from this finger's own start, strictly: exactly 10 px away is still a
  // press.
  if (phase_ == Phase::pressed && QLineF(it->start, position).length() > thresholds_.slop) {
    startScale();
  } else if (phase_ == Phase::scaling) {
    // The count is taken after the move, so it includes every finger still down.
    call(handlers_.scaleUpdate, focal(), int(points_.size()));
  }
}

void TouchGestures::pointUp(int id, QPointF position) {
  auto it = points_.find(id);
  if (it == points_.end()) return;
  it->now = position;
  // The start is copied before erase, which invalidates the iterator.
  const QPointF start = it->start;
  points_.erase(it);
  switch (phase_) {
    case Phase::pressed:
      // Only the last finger can end a press: a second one makes it a scale.
      longPressTimer_->stop();
      phase_ = Phase::idle;
      if (secondTap_) {
        secondTap_ = false;
        pendingTap_.reset();
        call(handlers_.doubleTap);
      } else {
        // The pending tap is remembered where the finger went down, not where it was lifted.
        pendingTap_ = start;
        doubleTapTimer_->start(thresholds_.doubleTapInterval, [this] { firePendingTap(); });
      }
      break;
    case Phase::scaling:
      if (points_.isEmpty())
        phase_ = Phase::idle;
      else
        call(handlers_.scaleStart, focal());
      break;
    case Phase::held:
      if (points_.isEmpty()) phase_ = Phase::idle;
      break;
    case Phase::idle:
      break;
  }
}

void TouchGestures::cancel() {
  points_.clear();
  longPressTimer_->stop();
  doubleTapTimer_->stop();
  pendingTap_.reset();
  secondTap_ = false;
  phase_ = Phase::idle;
}

void TouchGestures::touchEvent(const QTouchEvent& event) {
  if (event.type() == QEvent::TouchCancel) {
    // A cancelled sequence is forgotten without any handler being called.
    cancel();
    return;
  }
  for (const QEventPoint& p : event.points()) {
    switch (p.state()) {
      case QEventPoint::Pressed:
        pointDown(p.id(), p.position());
        break;
      case QEventPoint::Updated:
        pointMove(p.id(), p.position());
        break;
      case QEventPoint::Released:
        pointUp(p.id(), p.position());
        break;
      // Stationary and unknown point states change nothing.
      default:
        break;
    }
  }
}

}  // namespace kelo
