/*
 * Turns mouse events and touch gestures over the video area into input for the host, or into
 * strokes while draw mode is on. A mouse press sends a move to the normalized position and then a
 * button down, and the last release sends the matching button up. A move with no button held is
 * hover, which can also bring back a hidden toolbar. The first non-mouse press switches to touch
 * mode. From then on, one-finger pans steer a virtual cursor kept in 0..1 of the screen, taps and
 * long presses send clicks, and pans with more fingers scroll. Everything goes out through the
 * Output callbacks, each skipped when empty.
 */
#include "app/ui/viewer/pointer_input.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include "app/core/protocol/input_msg.h"
#include "app/ui/viewer/stroke_buffer.h"
#include "app/ui/viewer/viewer_keys.h"

namespace kelo {

namespace {

// Most pointers the area counts as down after a release.
constexpr int kMaxPointersDown = 10;
// The pan's gain: slow drags move the cursor precisely, fast ones far.
constexpr double kGainBase = 1.2;
// The pan's gain is kGainBase plus the pan step's length divided by kGainPixels, the extra capped
// at kGainMaxExtra, so it runs from 1.2 up to 4.2.
constexpr double kGainPixels = 10;
constexpr double kGainMaxExtra = 3;
// A two-finger pan scrolls twice its distance, against its direction.
constexpr double kPanScroll = -2;

}  // namespace

// strokes_ is a reference, so the StrokeBuffer must outlive this object.
PointerInput::PointerInput(Output out, StrokeBuffer& strokes) : out_(std::move(out)), strokes_(strokes) {}

void PointerInput::pointerDown(const VideoArea& area, QPointF position, Device device, Qt::MouseButtons buttons) {
  if (drawMode_) {
    strokes_.drawStart(area.norm(position));
    return;
  }
  // Touch points are counted too, before the device check, so that scaleUpdate can tell a
  // multi-finger pan from a one-finger one.
  ++pointersDown_;
  // Nothing in this class clears touchMode_, so one touch press keeps touch mode on from then on.
  if (device != Device::mouse) {
    if (!touchMode_) {
      touchMode_ = true;
      changed();
    }
    return;
  }
  const auto p = area.norm(position);
  if (!p) return;
  // 0 is left, 1 right and 2 middle, and right wins when several are held: Right|Middle gives 1.
  lastButton_ = buttons.testFlag(Qt::RightButton) ? 1 : buttons.testFlag(Qt::MiddleButton) ? 2 : 0;
  // The move goes first, so that the host presses the button at the pointer's new place.
  send(InputMsg::move(p->x(), p->y()));
  send(InputMsg::down(lastButton_));
}

void PointerInput::pointerMove(const VideoArea& area, QPointF position, Device device) {
  if (drawMode_) {
    strokes_.drawMove(area.norm(position));
    return;
  }
  // Touch moves send nothing here; a finger steers the cursor through scaleUpdate.
  if (device != Device::mouse) return;
  if (const auto p = area.norm(position)) move(*p);
}

void PointerInput::pointerUp(Device device) {
  if (drawMode_) {
    strokes_.drawEnd();
    return;
  }
  // The clamp keeps the count in 0..10, so an extra release cannot drive it negative.
  pointersDown_ = std::clamp(pointersDown_ - 1, 0, kMaxPointersDown);
  // pointerUp gets no buttons, so the release names the button saved by the down.
  if (device == Device::mouse) send(InputMsg::up(lastButton_));
}

void PointerInput::hover(const VideoArea& area, QPointF position) {
  if (drawMode_) return;
  const double w = area.size.width();
  // In an area 800 wide, the strip is x >= 740 with y <= 4.
  const bool inKeptStrip = position.y() <= kCornerKeepHeight && position.x() >= w - kCornerWidth;
  if (!(showToolbar_ && inKeptStrip))
    if (const auto p = area.norm(position)) move(*p);
  // The show band (y < 3) lies inside the kept strip (y <= 4). While the toolbar is hidden, the
  // hover that brings it back still moves the host's cursor.
  if (!showToolbar_ && position.y() < kCornerShowHeight && position.x() > w - kCornerWidth) {
    showToolbar_ = true;
    changed();
  }
}

PointerInput::Device PointerInput::deviceOf(const QMouseEvent& event) {
  const QPointingDevice* d = event.pointingDevice();
  // An event with no pointing device counts as a mouse.
  return !d || d->type() == QInputDevice::DeviceType::Mouse ? Device::mouse : Device::touch;
}

void PointerInput::mousePress(const VideoArea& area, const QMouseEvent& event) {
  // buttons() already includes the button just pressed, so any other bit means a pointer was
  // already down. With Left held, pressing Right leaves Left after the mask, and the press becomes
  // a move.
  if (event.buttons() & ~event.button())
    pointerMove(area, event.position(), deviceOf(event));
  else
    pointerDown(area, event.position(), deviceOf(event), event.buttons());
}

void PointerInput::mouseMove(const VideoArea& area, const QMouseEvent& event) {
  if (event.buttons() == Qt::NoButton)
    hover(area, event.position());
  else
    pointerMove(area, event.position(), deviceOf(event));
}

void PointerInput::mouseRelease(const VideoArea& area, const QMouseEvent& event) {
  // The released button is no longer in buttons(), so any button still set keeps the pointer down
  // and the release becomes a move.
  if (event.buttons() != Qt::NoButton)
    pointerMove(area, event.position(), deviceOf(event));
  else
    pointerUp(deviceOf(event));
}

void PointerInput::scroll(QPointF delta) { send(InputMsg::wheel(delta.x(), delta.y())); }

QPointF PointerInput::wheelDelta(QPoint pixelDelta, QPoint angleDelta) {
  // A pixel delta wins when present; only without one is the angle delta used.
  if (!pixelDelta.isNull()) return -QPointF(pixelDelta);
  // One notch forward (angle y 120) gives -53 pixels; two notches back (-240) give 106.
  return -QPointF(angleDelta) / 120.0 * kWheelNotchPixels;
}

QPointF PointerInput::wheelDelta(const QWheelEvent& event) { return wheelDelta(event.pixelDelta(), event.angleDelta()); }

void PointerInput::tap() {
  if (drawMode_ || !touchMode_) return;
  sendAll(ViewerKeys::click(0));
}

void PointerInput::doubleTap() {
  if (drawMode_ || !touchMode_) return;
  sendAll(ViewerKeys::click(0));
  // A double tap sends the messages of a left click twice.
  sendAll(ViewerKeys::click(0));
}

void PointerInput::longPress() {
  if (drawMode_ || !touchMode_) return;
  sendAll(ViewerKeys::click(1));
}

void PointerInput::scaleStart(QPointF focal) {
  if (drawMode_) return;
  lastFocal_ = focal;
}

void PointerInput::scaleUpdate(const VideoArea& area, QPointF focal, int pointerCount) {
  // Without a prior scaleStart there is no focal point to measure from, so the update is ignored.
  if (drawMode_ || !touchMode_ || !lastFocal_) return;
  const QPointF delta = focal - *lastFocal_;
  lastFocal_ = focal;
  // Either the gesture or the pointer count reporting more than one finger makes this a scroll: a
  // focal delta of (0, 5) sends a wheel of (0, -10).
  if (pointerCount > 1 || pointersDown_ > 1) {
    // + 0.0: a still axis goes out as 0, not as -0.
    send(InputMsg::wheel(kPanScroll * delta.x() + 0.0, kPanScroll * delta.y() + 0.0));
    return;
  }
  const QRectF r = area.rectOrArea();
  // An empty rectangle would mean dividing by zero below.
  if (r.width() <= 0 || r.height() <= 0) return;
  // A step of (6, 8) has length 10, so g = 1 + 1.2 = 2.2; in a 1000-wide rectangle, x moves by 6 *
  // 2.2 / 1000 = 0.0132. A 50-pixel step reaches the cap and gets g = 4.2.
  const double g = std::clamp(std::hypot(delta.x(), delta.y()) / kGainPixels, 0.0, kGainMaxExtra) + kGainBase;
  cursor_.setX(std::clamp(cursor_.x() + delta.x() * g / r.width(), 0.0, 1.0));
  cursor_.setY(std::clamp(cursor_.y() + delta.y() * g / r.height(), 0.0, 1.0));
  // The page is told first, so that it redraws the touch cursor's icon at its new place.
  changed();
  move(cursor_);
}

std::optional<QPointF> PointerInput::cursorIconTopLeft(const VideoArea& area) const {
  if (!touchMode_ || drawMode_) return std::nullopt;
  const auto r = area.videoRect();
  if (!r) return std::nullopt;
  // For a rectangle at (100, 50) of 400 by 300, with the cursor in the middle, this gives (297,
  // 198).
  return QPointF(r->left() + cursor_.x() * r->width() - 3, r->top() + cursor_.y() * r->height() - 2);
}

// The Output callbacks may be empty; send, move and changed then do nothing.
void PointerInput::send(const Json& message) {
  if (out_.sendInput) out_.sendInput(message);
}

void PointerInput::sendAll(const QList<Json>& messages) {
  for (const auto& m : messages) send(m);
}

void PointerInput::move(QPointF p) {
  if (out_.sendMove) out_.sendMove(p.x(), p.y());
}

void PointerInput::changed() {
  if (out_.changed) out_.changed();
}

}  // namespace kelo
