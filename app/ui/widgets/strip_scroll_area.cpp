#include "app/ui/widgets/strip_scroll_area.h"

#include <QApplication>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QWheelEvent>

namespace kelo {

StripScrollArea::StripScrollArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setFocusPolicy(Qt::NoFocus);
  QScrollBar* bar = horizontalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, &StripScrollArea::onRangeChanged);
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!adjusting_) fromRight_ = bar->maximum() - value;
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && widget() && widget()->isAncestorOf(now)) keepInView(now);
  });
}

void StripScrollArea::setAnchoredRight(bool anchored) {
  anchoredRight_ = anchored;
  onRangeChanged(horizontalScrollBar()->minimum(), horizontalScrollBar()->maximum());
}

void StripScrollArea::onRangeChanged(int, int max) {
  if (!anchoredRight_) return;
  const QScopedValueRollback<bool> busy(adjusting_, true);
  horizontalScrollBar()->setValue(max - std::min(fromRight_, max));
}

void StripScrollArea::keepInView(QWidget* item) {
  pending_ = item;
  if (bringQueued_) return;
  bringQueued_ = true;
  // A new item gets its place when the row's layout runs, after this event.
  QMetaObject::invokeMethod(this, &StripScrollArea::bringPending, Qt::QueuedConnection);
}

void StripScrollArea::bringPending() {
  bringQueued_ = false;
  const QPointer<QWidget> item = pending_;
  pending_ = nullptr;
  if (!item || !widget() || !widget()->isAncestorOf(item)) return;
  // The row's size follows its layout through posted requests: settle them first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (!item) return;
  ensureWidgetVisible(item, 0, 0);
}

void StripScrollArea::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = horizontalScrollBar();
  if (bar->maximum() <= bar->minimum()) {
    event->ignore();
    return;
  }
  // Whichever way the wheel turns, the row moves sideways: down or right shows what is further right.
  int delta = 0;
  const QPoint pixels = event->pixelDelta();
  if (!pixels.isNull()) {
    delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
  } else {
    const QPoint angle = event->angleDelta();
    const int units = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    delta = units * kNotchPixels / 120;
  }
  bar->setValue(bar->value() - delta);
  event->accept();
}

}  // namespace kelo
