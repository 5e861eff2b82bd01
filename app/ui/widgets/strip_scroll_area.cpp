/*
 * Keeps a sideways-only scroll area in step with its content through the horizontal scroll bar's
 * signals. A change of range puts the value back at its recorded distance from the right end when
 * anchored. A change of value records that distance, unless the re-anchoring made it, and
 * refreshes the Fade overlay, a child laid over the viewport. Requests to bring an item into view,
 * from a focus change, keepInView or a width change, are merged into one queued call that runs
 * after pending layout requests are delivered.
 */
#include "app/ui/widgets/strip_scroll_area.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QWheelEvent>

#include "app/ui/widgets/icon_label.h"

namespace kelo {

namespace {
constexpr int kFadeWidth = 32;
constexpr int kChevronSize = 18;
}  // namespace

// Lies over the row (never taking its clicks) and paints, at each edge with
// items beyond it, the strip's background fading in towards the edge under a
// chevron pointing there: the row may end between two items, where a fade
// alone would cover nothing.
class StripScrollArea::Fade : public QWidget {
 public:
  explicit Fade(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  ThemeColor color = &ColorScheme::surface;
  Qt::Edges edges;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor solid = color.resolve();
    const QColor chevron = KeloTheme::current().colors().onSurfaceVariant;
    // A third of the width at most, so the two fades never overlap: a 60-pixel strip gets 20-pixel
    // fades.
    const int w = std::min(kFadeWidth, width() / 3);
    // The gradient runs from the edge at `from`: solid over the half nearest the edge, then fading
    // to transparent; min(from, to) finds the rectangle's left side for either direction.
    const auto fade = [&](qreal from, qreal to) {
      QLinearGradient g(from, 0, to, 0);
      g.setColorAt(0, solid);
      g.setColorAt(0.5, solid);
      g.setColorAt(1, withAlpha(solid, 0));
      p.fillRect(QRectF(std::min(from, to), 0, w, height()), g);
    };
    if (edges & Qt::LeftEdge) {
      fade(0, w);
      paintIcon(p, QRectF(0, 0, w / 2.0 + 2, height()), QStringLiteral("chevron_left"), kChevronSize, chevron);
    }
    if (edges & Qt::RightEdge) {
      fade(width(), width() - w);
      paintIcon(p, QRectF(width() - w / 2.0 - 2, 0, w / 2.0 + 2, height()), QStringLiteral("chevron_right"),
                kChevronSize, chevron);
    }
  }
};

StripScrollArea::StripScrollArea(QWidget* parent) : QScrollArea(parent), fade_(new Fade(this)) {
  fade_->hide();
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setFocusPolicy(Qt::NoFocus);
  QScrollBar* bar = horizontalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, &StripScrollArea::onRangeChanged);
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    // The guard keeps the remembered distance when re-anchoring clamps it: with fromRight_ 100 and
    // a maximum shrinking to 40, the value is set to 0, and recording it would lower the distance
    // to 40.
    if (!adjusting_) fromRight_ = bar->maximum() - value;
    updateFade();
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && widget() && widget()->isAncestorOf(now)) bring(now);
  });
}

void StripScrollArea::setFadeColor(ThemeColor color) {
  fade_->color = color;
  fade_->update();
}

Qt::Edges StripScrollArea::hiddenEdges() const {
  const QScrollBar* bar = horizontalScrollBar();
  Qt::Edges edges;
  if (bar->value() > bar->minimum()) edges |= Qt::LeftEdge;
  if (bar->value() < bar->maximum()) edges |= Qt::RightEdge;
  return edges;
}

Qt::Edges StripScrollArea::fadedEdges() const {
  // Reports edges only while the overlay is shown and covers exactly the viewport.
  return fade_->isVisibleTo(this) && fade_->geometry() == viewport()->geometry() ? fade_->edges : Qt::Edges();
}

void StripScrollArea::updateFade() {
  const Qt::Edges edges = hiddenEdges();
  fade_->setGeometry(viewport()->geometry());
  if (edges != fade_->edges) {
    fade_->edges = edges;
    fade_->update();
  }
  fade_->setVisible(edges != Qt::Edges());
  // The overlay and the viewport are siblings; raising keeps the overlay stacked above.
  fade_->raise();
}

void StripScrollArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Only a change of width brings the kept item back; a change of height alone does not.
  if (kept_ && event->size().width() != event->oldSize().width()) bring(kept_);
  updateFade();
}

void StripScrollArea::setAnchoredRight(bool anchored) {
  anchoredRight_ = anchored;
  // Applies the anchor at once with the current range instead of waiting for the next range
  // change.
  onRangeChanged(horizontalScrollBar()->minimum(), horizontalScrollBar()->maximum());
}

void StripScrollArea::onRangeChanged(int, int max) {
  if (anchoredRight_) {
    const QScopedValueRollback<bool> busy(adjusting_, true);
    // With maximum 300 and fromRight_ 100 the value becomes 200; min() keeps the value at 0 or
    // more when the distance exceeds the range.
    horizontalScrollBar()->setValue(max - std::min(fromRight_, max));
  }
  updateFade();
}

void StripScrollArea::keepInView(QWidget* item) {
  kept_ = item;
  bring(item);
}

void StripScrollArea::bring(QWidget* item) {
  pending_ = item;
  // Requests made before the queued call runs only replace the target, so the last one wins.
  if (bringQueued_) return;
  bringQueued_ = true;
  // A new item gets its place when the row's layout runs, after this event.
  QMetaObject::invokeMethod(this, &StripScrollArea::bringPending, Qt::QueuedConnection);
}

void StripScrollArea::bringPending() {
  bringQueued_ = false;
  const QPointer<QWidget> item = pending_;
  pending_ = nullptr;
  // The QPointer turns a deleted item into null; an item moved out of the row is dropped too.
  if (!item || !widget() || !widget()->isAncestorOf(item)) return;
  // The row's size follows its layout through posted requests: settle them first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Delivering posted events runs other code, which may have deleted the item.
  if (!item) return;
  ensureWidgetVisible(item, 0, 0);
}

void StripScrollArea::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = horizontalScrollBar();
  // Nothing to scroll: the event is ignored so that it passes on to the parent.
  if (bar->maximum() <= bar->minimum()) {
    event->ignore();
    return;
  }
  // Whichever way the wheel turns, the row moves sideways: down or right shows what is further right.
  int delta = 0;
  const QPoint pixels = event->pixelDelta();
  if (!pixels.isNull()) {
    // Pixel deltas, when given, are used first; the axis with the larger movement decides.
    delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
  } else {
    const QPoint angle = event->angleDelta();
    const int units = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    // 120 angle units make one notch: a notch down gives -120, delta -48, and the value grows by
    // 48, towards the right.
    delta = units * kNotchPixels / 120;
  }
  bar->setValue(bar->value() - delta);
  event->accept();
}

}  // namespace kelo
