#include "runner/draw_view.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace kelo::runner {

double Stroke::alphaAt(double now) const {
  if (!endedAt) return 1.0;
  const double age = now - *endedAt;
  return std::max(0.0, std::min(4.0 - age, 1.0));
}

DrawView::DrawView(Clock clock, QWidget* parent) : QWidget(parent), clock_(std::move(clock)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DrawView::paintStrokes(QPainter& painter, QSize size, bool opaque) const {
  const double now = clock_();
  painter.setRenderHint(QPainter::Antialiasing, !shaped_);
  for (const auto& [id, stroke] : strokes) {
    if (stroke.points.empty()) continue;
    QColor color = stroke.color;
    color.setAlphaF(static_cast<float>(opaque ? 1.0 : stroke.alphaAt(now)));
    painter.setPen(QPen(color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    auto toView = [size](QPointF p) { return QPointF(p.x() * size.width(), p.y() * size.height()); };
    QPainterPath path(toView(stroke.points.front()));
    // A lone point becomes a tiny segment, which the round cap draws as a dot.
    if (stroke.points.size() == 1) path.lineTo(toView(stroke.points.front()) + QPointF(0.1, 0));
    for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(toView(stroke.points[i]));
    painter.drawPath(path);
  }
}

QImage DrawView::render(QSize size, bool opaque) const {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintStrokes(painter, size, opaque);
  return image;
}

void DrawView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  paintStrokes(painter, size(), false);
}

}  // namespace kelo::runner
