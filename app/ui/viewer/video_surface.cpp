/*
 * The viewer's video widget: a black base with the renderer view, the overlay layer, two file
 * chips, the statistics chip and the drop overlay as children, stacked in creation order. Mouse,
 * wheel and touch input go to PointerInput along with the current VideoArea. Outside draw mode,
 * touch also feeds TouchGestures, whose handlers call back into PointerInput. Keys pass through
 * ViewerKeys into HeldInput, and losing focus, hiding or deactivation release any keys held down.
 * sync applies a PageState and the session's figures, then place lays the children out by hand.
 */
#include "app/ui/viewer/video_surface.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>

#include "app/core/session/viewer_session.h"
#include "app/ui/viewer/held_input.h"
#include "app/ui/viewer/pointer_input.h"
#include "app/ui/viewer/status_chips.h"
#include "app/ui/viewer/stroke_buffer.h"
#include "app/ui/viewer/viewer_keys.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"
#include "rtc/video_renderer.h"

namespace kelo {

namespace {

const QString kDrawBanner = QStringLiteral("Çizim modu: karşı ekranda görünür, 4 sn sonra silinir");
const QString kDropHint = QStringLiteral("Dosyayı bırak: karşı bilgisayara gönderilir");

// Same idea as the chip font: an explicit pixel size with letter spacing reset to 0.
QFont pixelFont(int px) {
  QFont f = textFont(TextStyle::bodyMedium);
  f.setPixelSize(px);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return f;
}

// The touch cursor: a pointer arrow whose tip is at (3, 2) of its 22 px box.
QPainterPath arrowPath(QPointF topLeft) {
  // The outline is drawn in a 22-unit box and multiplied by s to reach the cursor icon size.
  const double s = PointerInput::kCursorIconSize / 22.0;
  const QPointF o = topLeft;
  QPainterPath path;
  path.moveTo(o + QPointF(3, 2) * s);
  path.lineTo(o + QPointF(3, 19) * s);
  path.lineTo(o + QPointF(7.5, 14.5) * s);
  path.lineTo(o + QPointF(10.5, 21) * s);
  path.lineTo(o + QPointF(13.5, 19.7) * s);
  path.lineTo(o + QPointF(10.6, 13.4) * s);
  path.lineTo(o + QPointF(16.5, 13.4) * s);
  path.closeSubpath();
  return path;
}

}  // namespace

// Above the video, below the chips: the touch cursor, the local stroke and the
// draw-mode banner. It ignores the pointer.
class VideoSurface::OverlayLayer : public QWidget {
 public:
  explicit OverlayLayer(VideoSurface* surface) : QWidget(surface), surface_(surface) {
    // The layer lets the pointer through to the surface beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VideoArea area = surface_->area();
    // The arrow is drawn only when PointerInput gives a top-left position for it in this area.
    if (auto at = surface_->pointer_.cursorIconTopLeft(area)) {
      const QPainterPath arrow = arrowPath(*at);
      // A soft black shadow under the white arrow.
      for (int i = 3; i >= 1; --i) {
        // Three strokes 6, 4 and 2 px wide at alpha 40, shifted 1 px down; their overlap darkens
        // towards the outline.
        p.setPen(QPen(QColor(0, 0, 0, 40), 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arrow.translated(0, 1));
      }
      // The arrow gets a thin dark edge and a white fill, drawn over the shadow.
      p.setPen(QPen(QColor(0, 0, 0, 160), 1));
      p.setBrush(Qt::white);
      p.drawPath(arrow);
    }
    const StrokeBuffer& strokes = surface_->strokes_;
    if (!strokes.stroke().isEmpty())
      StrokeBuffer::paint(p, strokes.stroke(), area.rectOrArea(), strokes.penColor());
    if (surface_->pointer_.drawMode()) {
      const QFont f = pixelFont(12);
      const QFontMetrics fm(f);
      const QSize box(fm.horizontalAdvance(kDrawBanner) + 24, fm.height() + 12);
      // The box is the text's width plus 24 px, centred horizontally and 8 px below the top.
      const QRect r((width() - box.width()) / 2, 8, box.width(), box.height());
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 150));
      p.drawRoundedRect(r, 8, 8);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(r, Qt::AlignCenter, kDrawBanner);
    }
  }

 private:
  VideoSurface* surface_;
};

// Over everything while files are dragged over the page.
class VideoSurface::DropOverlay : public QWidget {
 public:
  explicit DropOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(kDropHint);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Dims the whole surface, including the chips it covers.
    p.fillRect(rect(), QColor(0, 0, 0, 150));
    p.setFont(pixelFont(18));
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, kDropHint);
  }
};

// The gesture handlers capture this and forward to PointerInput; scaleUpdate reads area() at call
// time, so it follows resizes and frame changes.
VideoSurface::VideoSurface(ViewerSession& session, HeldInput& held, PointerInput& pointer, StrokeBuffer& strokes,
                           TouchGestures::Thresholds thresholds, std::shared_ptr<SessionClock> clock, QWidget* parent)
    : QWidget(parent),
      session_(session),
      held_(held),
      pointer_(pointer),
      strokes_(strokes),
      gestures_(
          TouchGestures::Handlers{
              [this] { pointer_.tap(); },
              [this] { pointer_.doubleTap(); },
              [this] { pointer_.longPress(); },
              [this](QPointF focal) { pointer_.scaleStart(focal); },
              [this](QPointF focal, int count) { pointer_.scaleUpdate(area(), focal, count); },
          },
          thresholds, std::move(clock)) {
  setObjectName(QStringLiteral("VideoSurface"));
  setAccessibleName(QStringLiteral("Uzak ekran"));
  // Strong focus lets the surface take keys both from clicks and from Tab.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setCursor(Qt::BlankCursor);
  // With input methods off, keys arrive as key events rather than composed text.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAttribute(Qt::WA_AcceptTouchEvents);
  // paintEvent fills the whole rectangle with black, so Qt does not need to erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);

  // The view is the lowest layer; it never takes the pointer or the focus.
  renderer_ = new rtc::VideoRenderer(this);
  renderer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  renderer_->setFocusPolicy(Qt::NoFocus);
  spawn(renderer_->initialize(), QStringLiteral("video view"));
  // A new frame size moves the video rectangle, so the chips are re-placed and the overlay, which
  // draws against the area, is repainted.
  connect(renderer_, &rtc::VideoRenderer::videoSizeChanged, this, [this] {
    place();
    layer_->update();
  });
  // Later children stack above earlier ones: renderer, layer, incoming chip, statistics chip,
  // outgoing chip, then the drop overlay on top.
  layer_ = new OverlayLayer(this);
  incoming_ = new FileChip(this);
  stats_ = new StatsChip(this);
  outgoing_ = new FileChip(this);
  drop_ = new DropOverlay(this);
  // The file chips and drop overlay stay hidden until sync shows them.
  incoming_->hide();
  outgoing_->hide();
  drop_->hide();
  // Picks up a stream the session already has at construction.
  followStream();
}

VideoSurface::~VideoSurface() = default;

QWidget* VideoSurface::dropOverlay() const { return drop_; }
QWidget* VideoSurface::overlayLayer() const { return layer_; }

void VideoSurface::followStream() {
  // The view follows the session's stream when it changes (the first video,
  // the video after an unlock, none after the release).
  std::shared_ptr<rtc::MediaStream> stream = session_.remoteVideo();
  // shared_ptr comparison is by object, so the same stream never resets the renderer.
  if (stream == shown_) return;
  shown_ = stream;
  renderer_->setSrcObject(std::move(stream));
}

bool VideoSurface::connected() const { return session_.state() == ViewerState::connected; }

VideoArea VideoSurface::area() const {
  VideoArea a;
  a.size = QSizeF(size());
  // The frame size comes from the renderer on each call, so every area() reflects the latest video
  // size.
  a.frame = QSize(renderer_->videoWidth(), renderer_->videoHeight());
  return a;
}

void VideoSurface::sync(const PageState& page) {
  page_ = page;
  followStream();
  stats_->setVisible(page.showStats);
  if (page.showStats) stats_->setStats(session_.stats());
  const FileTransfer& files = session_.files();
  const auto in = files.incoming();
  // A receive that failed says so in a notice; its chip goes.
  const bool receiving = in && !in->done && !in->failed();
  incoming_->setVisible(receiving);
  if (receiving) incoming_->setProgress(*in);
  const auto out = files.outgoing();
  // The outgoing chip follows the same rule as the incoming one: shown only while the transfer is
  // neither done nor failed.
  outgoing_->setVisible(out && !out->done && !out->failed());
  if (out && !out->done && !out->failed()) outgoing_->setProgress(*out);
  drop_->setVisible(page.dragging);
  // A pixmap cursor reports BitmapCursor, so comparing shapes rebuilds the pen pixmap only when
  // draw mode changes.
  const Qt::CursorShape shape = pointer_.drawMode() ? Qt::BitmapCursor : Qt::BlankCursor;
  if (cursor().shape() != shape) setCursor(pointer_.drawMode() ? penCursor() : QCursor(Qt::BlankCursor));
  place();
  layer_->update();
}

// Every layer covers the whole surface. The statistics chip sits at the bottom left; the outgoing
// chip sits at the bottom right, with the incoming chip above it at kIncomingChipBottom from the
// bottom edge.
void VideoSurface::place() {
  const QRect all = rect();
  renderer_->setGeometry(all);
  layer_->setGeometry(all);
  drop_->setGeometry(all);
  // adjustSize runs before move so the height used for positioning is the new one.
  stats_->adjustSize();
  stats_->move(kChipMargin, height() - kChipMargin - stats_->height());
  incoming_->adjustSize();
  incoming_->move(width() - kChipMargin - incoming_->width(), height() - kIncomingChipBottom - incoming_->height());
  outgoing_->adjustSize();
  outgoing_->move(width() - kChipMargin - outgoing_->width(), height() - kChipMargin - outgoing_->height());
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void VideoSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The black shows as bars around the video and wherever the renderer has nothing to draw.
  p.fillRect(rect(), Qt::black);
}

bool VideoSurface::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // While connected no shortcut of the window may take a key from the host.
      if (connected()) {
        // Accepting the override makes Qt deliver the key as a KeyPress to this widget instead of
        // firing a window shortcut.
        event->accept();
        return true;
      }
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (handleKey(static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    // Touch events are consumed here in every case, so QWidget::event never sees them.
    case QEvent::TouchCancel:
      handleTouch(static_cast<QTouchEvent*>(event));
      return true;
    default:
      break;
  }
  return QWidget::event(event);
}

bool VideoSurface::handleKey(QKeyEvent* event) {
  ViewerKeys::KeyContext context;
  context.connected = connected();
  context.os = session_.os();
  context.smartKeys = page_.smartKeys;
  const ViewerKeys::KeyOutcome outcome = ViewerKeys::onKey(*event, context);
  // Keys ViewerKeys leaves unhandled go on to QWidget::event.
  if (!outcome.handled) return false;
  // An outcome can be handled without a message; the key is still accepted and goes nowhere else.
  if (outcome.message) held_.send(*outcome.message);
  event->accept();
  return true;
}

bool VideoSurface::focusNextPrevChild(bool next) {
  // Tab belongs to the host while connected.
  if (connected()) return false;
  return QWidget::focusNextPrevChild(next);
}

void VideoSurface::handleTouch(QTouchEvent* event) {
  // Accepting the TouchBegin is what makes Qt send the rest of the sequence.
  event->accept();
  if (event->type() == QEvent::TouchCancel) {
    gestures_.cancel();
    return;
  }
  // The area is computed once for all points of this event.
  const VideoArea a = area();
  for (const QEventPoint& point : event->points()) {
    switch (point.state()) {
      case QEventPoint::Pressed:
        // A finger going down takes the keyboard focus, as a mouse press does.
        setFocus(Qt::MouseFocusReason);
        pointer_.pointerDown(a, point.position(), PointerInput::Device::touch, Qt::LeftButton);
        break;
      case QEventPoint::Updated:
        pointer_.pointerMove(a, point.position(), PointerInput::Device::touch);
        break;
      case QEventPoint::Released:
        pointer_.pointerUp(PointerInput::Device::touch);
        break;
      default:
        break;
    }
  }
  // The gesture recogniser is there only outside draw mode.
  if (pointer_.drawMode())
    gestures_.cancel();
  else
    gestures_.touchEvent(*event);
  // A touch can move the cursor or the stroke, both drawn by the layer.
  layer_->update();
}

void VideoSurface::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  pointer_.mousePress(area(), *event);
  event->accept();
}

void VideoSurface::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt turns the second press of a double click into this event: it is a press for the host.
  mousePressEvent(event);
}

void VideoSurface::mouseMoveEvent(QMouseEvent* event) {
  pointer_.mouseMove(area(), *event);
  event->accept();
}

void VideoSurface::mouseReleaseEvent(QMouseEvent* event) {
  pointer_.mouseRelease(area(), *event);
  event->accept();
}

void VideoSurface::letGo() {
  // releaseAll is called only when something is held down.
  if (!held_.empty()) held_.releaseAll();
}

void VideoSurface::focusOutEvent(QFocusEvent* event) {
  // The keys still down would stay down on the host: their releases come to
  // whatever has the keyboard now.
  letGo();
  QWidget::focusOutEvent(event);
}

void VideoSurface::hideEvent(QHideEvent* event) {
  letGo();
  QWidget::hideEvent(event);
}

void VideoSurface::changeEvent(QEvent* event) {
  // Only losing window activation releases keys, not gaining it.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) letGo();
  QWidget::changeEvent(event);
}

QCursor VideoSurface::penCursor() {
  // A pen pointing down to the left, white with a dark edge so that it shows
  // on any picture; its tip is the hot spot.
  constexpr int kSize = 24;
  QPixmap pm(kSize, kSize);
  // A transparent fill leaves everything outside the pen shape see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath pen;
  pen.moveTo(1.5, 22.5);    // the tip
  pen.lineTo(3, 16.5);
  pen.lineTo(16.5, 3);
  pen.lineTo(21, 7.5);
  pen.lineTo(7.5, 21);
  pen.closeSubpath();
  p.setPen(QPen(QColor(0, 0, 0, 200), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  p.drawPath(pen);
  p.setPen(QPen(QColor(0, 0, 0, 200), 1.2));
  // An extra line across the body, from (3, 16.5) to (7.5, 21).
  p.drawLine(QPointF(3, 16.5), QPointF(7.5, 21));
  p.end();
  // The hot spot (1, 22) is the pixel holding the tip at (1.5, 22.5).
  return QCursor(pm, 1, 22);
}

void VideoSurface::wheelEvent(QWheelEvent* event) {
  // The wheel event is converted by PointerInput::wheelDelta and then sent on as a scroll.
  pointer_.scroll(PointerInput::wheelDelta(*event));
  event->accept();
}

}  // namespace kelo
