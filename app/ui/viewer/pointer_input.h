#pragma once

#include <functional>
#include <optional>

#include <QPoint>
#include <QPointF>
#include <Qt>

#include "base/json.h"
#include "app/ui/viewer/video_area.h"

class QMouseEvent;
class QWheelEvent;

namespace kelo {

class StrokeBuffer;

// The pointer side of the viewer page's video area: mouse buttons, moves,
// hover and wheel, the touch gestures with their on-screen cursor, and the
// hand-over to the drawing while draw mode is on. Positions are relative to
// the area's top-left corner; the area's geometry comes with each event.
//
// The page gives the focus to the video area on every pointer down itself,
// feeds mouse events and each touch point's press and release to the pointer
// handlers, and touch points to a TouchGestures whose results go to the
// gesture handlers (tap(), doubleTap(), longPress(), scaleStart(), scaleUpdate()).
class PointerInput {
 public:
  // Anything that is not a mouse (a finger, a pen) counts as touch.
  enum class Device { mouse, touch };

  struct Output {
    std::function<void(const Json&)> sendInput;     // ViewerSession::sendInput
    std::function<void(double x, double y)> sendMove;  // ViewerSession::sendMove (coalesced by the session)
    std::function<void()> changed;  // state shown on screen changed (toolbar, touch cursor): rebuild
  };

  // Hover positions in this strip at the area's top-right corner are kept from
  // the host while the toolbar shows; with the toolbar hidden, this corner brings it back.
  static constexpr double kCornerWidth = 60;
  static constexpr double kCornerKeepHeight = 4;  // y <= 4: not sent while the toolbar shows
  static constexpr double kCornerShowHeight = 3;  // y < 3: shows a hidden toolbar
  // Logical pixels scrolled by one notch of a mouse wheel (120 units of angle
  // delta), the distance that desktop browsers on Linux scroll for it.
  static constexpr double kWheelNotchPixels = 53;

  // `strokes` receives pointer down, move and up while draw mode is on.
  PointerInput(Output out, StrokeBuffer& strokes);
  PointerInput(const PointerInput&) = delete;
  PointerInput& operator=(const PointerInput&) = delete;

  // Page state that the toolbar sets.
  bool drawMode() const { return drawMode_; }
  void setDrawMode(bool on) { drawMode_ = on; }
  bool showToolbar() const { return showToolbar_; }
  void setShowToolbar(bool on) { showToolbar_ = on; }

  bool touchMode() const { return touchMode_; }
  int pointersDown() const { return pointersDown_; }
  int lastButton() const { return lastButton_; }
  // The touch cursor's place in 0..1 of the remote screen; starts in the middle.
  QPointF cursor() const { return cursor_; }
  const std::optional<QPointF>& lastFocal() const { return lastFocal_; }

  // Mouse and touch, through the area's pointer listener.
  void pointerDown(const VideoArea& area, QPointF position, Device device, Qt::MouseButtons buttons);
  void pointerMove(const VideoArea& area, QPointF position, Device device);  // with a button held
  void pointerUp(Device device);
  void hover(const VideoArea& area, QPointF position);  // mouse moves with no button held

  // Qt's mouse events onto the handlers above. A pointer is down from its first
  // button's press to its last button's release: pressing or releasing another
  // button meanwhile is a move, so that the host sees one "md" and one "mu"
  // per press. The device is the event's pointing device (a mouse event that
  // Qt made from a touch comes from the touch screen).
  void mousePress(const VideoArea& area, const QMouseEvent& event);
  void mouseMove(const VideoArea& area, const QMouseEvent& event);
  void mouseRelease(const VideoArea& area, const QMouseEvent& event);
  static Device deviceOf(const QMouseEvent& event);
  // Sends the delta ("wh") as it is, in draw mode and touch mode alike.
  void scroll(QPointF delta);
  // A wheel event's scroll amount in logical pixels, positive dy scrolling the
  // content further down: the event's pixel delta when it has one, else
  // kWheelNotchPixels per notch; both negated from Qt's sign.
  static QPointF wheelDelta(QPoint pixelDelta, QPoint angleDelta);
  static QPointF wheelDelta(const QWheelEvent& event);

  // Touch gestures; taps, long presses and pans act only in touch mode and
  // outside draw mode.
  void tap();
  void doubleTap();
  void longPress();
  void scaleStart(QPointF focal);
  void scaleUpdate(const VideoArea& area, QPointF focal, int pointerCount);

  // Where the touch cursor's arrow icon (22 px) puts its top-left corner: the
  // cursor's place in the video rectangle, moved 3 px left and 2 px up so that
  // the arrow's tip points there. Absent outside touch mode, in draw mode, and
  // while the rectangle is absent.
  std::optional<QPointF> cursorIconTopLeft(const VideoArea& area) const;
  static constexpr double kCursorIconSize = 22;

 private:
  void send(const Json& message);
  void sendAll(const QList<Json>& messages);
  void move(QPointF p);
  void changed();

  Output out_;
  StrokeBuffer& strokes_;
  bool drawMode_ = false;
  bool showToolbar_ = true;
  bool touchMode_ = false;
  int pointersDown_ = 0;
  int lastButton_ = 0;
  QPointF cursor_{0.5, 0.5};
  std::optional<QPointF> lastFocal_;
};

}  // namespace kelo
