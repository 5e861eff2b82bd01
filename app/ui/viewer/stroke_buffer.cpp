/*
 * Collects a draw-mode drag into two lists: the local points for painting and a flat x/y list of
 * coordinates not yet sent. drawStart sends the first point at once. drawMove batches later points
 * behind a one-shot timer. drawEnd flushes with end set and starts a second timer that clears the
 * local stroke. Messages leave through Output::sendDraw and repaints are asked for through
 * Output::changed; both timers come from the SessionClock.
 */
#include "app/ui/viewer/stroke_buffer.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace kelo {

StrokeBuffer::StrokeBuffer(Output out, std::shared_ptr<SessionClock> clock)
    : out_(std::move(out)), drawTimer_(clock->makeOneShot()), clearTimer_(clock->makeOneShot()) {}

StrokeBuffer::~StrokeBuffer() = default;

// A flush is pending exactly while the batching timer runs.
bool StrokeBuffer::flushPending() const { return drawTimer_->isActive(); }

void StrokeBuffer::drawStart(std::optional<QPointF> point) {
  if (!point) return;
  // The id is raised before anything is sent, so the first stroke is 1.
  ++strokeId_;
  // The previous stroke's removal must not take the new stroke with it.
  clearTimer_->stop();
  stroke_ = {*point};
  pendingPts_.clear();
  appendPending(*point);
  flushDraw();
  changed();
}

void StrokeBuffer::drawMove(std::optional<QPointF> point) {
  if (!point) return;
  stroke_.append(*point);
  appendPending(*point);
  // The timer is started only when idle, so points gather for kFlushDelay counted from the first
  // unsent move, not the latest one.
  if (!drawTimer_->isActive()) drawTimer_->start(kFlushDelay, [this] { flushDraw(); });
  changed();
}

void StrokeBuffer::flushDraw(bool end) {
  drawTimer_->stop();
  // With end set, a message goes out even with no points, so the host always learns the stroke
  // finished.
  if (pendingPts_.isEmpty() && !end) return;
  control::Draw d;
  d.id = strokeId_;
  d.points = pendingPts_;
  d.color = penColor_;
  d.end = end;
  pendingPts_.clear();
  if (out_.sendDraw) out_.sendDraw(d);
}

void StrokeBuffer::drawEnd() {
  drawTimer_->stop();
  flushDraw(true);
  // The local stroke is cleared after kLocalStrokeLife unless drawStart stops this timer first.
  clearTimer_->start(kLocalStrokeLife, [this] {
    stroke_.clear();
    changed();
  });
}

void StrokeBuffer::appendPending(QPointF p) {
  pendingPts_.append(p.x());
  pendingPts_.append(p.y());
}

void StrokeBuffer::changed() {
  if (out_.changed) out_.changed();
}

QPainterPath StrokeBuffer::strokePath(const QList<QPointF>& points, const QRectF& rect) {
  QPainterPath path;
  for (qsizetype i = 0; i < points.size(); ++i) {
    // Fractions map into rect: (0.5, 0.25) in a rect at (10, 20) sized 200 × 100 gives (110, 45).
    const QPointF p(rect.left() + points[i].x() * rect.width(), rect.top() + points[i].y() * rect.height());
    if (i == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  return path;
}

void StrokeBuffer::paint(QPainter& painter, const QList<QPointF>& points, const QRectF& rect, int rgb) {
  if (points.isEmpty()) return;
  // Only the low 24 bits are kept and the alpha byte is forced to FF, so the stroke is opaque
  // whatever the upper bits of rgb.
  QPen pen(QColor::fromRgb(QRgb(0xFF000000u | (quint32(rgb) & 0xFFFFFFu))));
  pen.setWidthF(kLocalWidth);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(strokePath(points, rect));
  painter.restore();
}

}  // namespace kelo
