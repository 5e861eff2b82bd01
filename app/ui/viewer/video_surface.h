#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/ui/viewer/touch_gestures.h"
#include "app/ui/viewer/video_area.h"
#include "rtc/media_stream.h"

namespace kelo {

class FileChip;
class HeldInput;
class PointerInput;
class StatsChip;
class StrokeBuffer;
class ViewerSession;
namespace rtc {
class VideoRenderer;
}

// The viewer page's video area: the host's screen from the session's stream,
// fitted whole and centred, with the page's overlays above it (touch cursor,
// the local stroke, the draw-mode banner, the file and statistics chips, the
// drop hint). Every pointer, wheel, touch and key event it gets goes to the
// host through the page's input logic.
//
// While the session is connected and the area has the focus no key acts
// locally: shortcuts are overridden and Tab never moves the focus away. Any
// pointer down gives it the focus. The local pointer is hidden over it (the
// host's own pointer shows in the video), except in draw mode, where a pen
// shows where the stroke goes; input methods are off.
//
// Whatever the area pressed on the host is released there as soon as the area
// stops getting the keyboard and the pointer: when it loses the focus (another
// widget, a popup, another window), when it is hidden (its tab is left, the
// session's view changes) and when the window is deactivated.
class VideoSurface : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kChipMargin = 8;
  static constexpr int kIncomingChipBottom = 80;

  // The page's switches that the area follows: the statistics chip, the drop
  // hint while files are dragged over the page, and whether keys are mapped
  // for the host's system before they leave (the page's "smart keys").
  struct PageState {
    bool showStats = true;
    bool dragging = false;
    bool smartKeys = true;
  };

  // Key messages go out through `held`, as the page's pointer input does.
  VideoSurface(ViewerSession& session, HeldInput& held, PointerInput& pointer, StrokeBuffer& strokes,
               TouchGestures::Thresholds thresholds, std::shared_ptr<SessionClock> clock, QWidget* parent = nullptr);
  ~VideoSurface() override;

  // Reads the page's state and the session again (chips, overlays, the frame's size).
  void sync(const PageState& page);

  // The area's geometry with the frame's size as the renderer reports it.
  VideoArea area() const;

  // The video view of the host's screen.
  rtc::VideoRenderer* renderer() const { return renderer_; }
  StatsChip* statsChip() const { return stats_; }
  FileChip* incomingChip() const { return incoming_; }
  FileChip* outgoingChip() const { return outgoing_; }
  QWidget* dropOverlay() const;
  QWidget* overlayLayer() const;

  bool connected() const;

  // The pen shown over the area in draw mode; its hot spot is the pen's tip.
  static QCursor penCursor();

 protected:
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class OverlayLayer;
  class DropOverlay;
  bool handleKey(QKeyEvent* event);
  void handleTouch(QTouchEvent* event);
  void followStream();
  void place();
  void letGo();

  ViewerSession& session_;
  HeldInput& held_;
  PointerInput& pointer_;
  StrokeBuffer& strokes_;
  TouchGestures gestures_;
  PageState page_;
  rtc::VideoRenderer* renderer_;
  std::shared_ptr<rtc::MediaStream> shown_;  // the session's stream the view was last given
  OverlayLayer* layer_;
  FileChip* incoming_;
  StatsChip* stats_;
  FileChip* outgoing_;
  DropOverlay* drop_;
};

}  // namespace kelo
