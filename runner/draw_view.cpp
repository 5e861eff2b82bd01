#include "runner/draw_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace kelo::runner {

namespace {

// How far a pen's paint reaches from its line: half its width, and a margin for
// the rounding of the caps' curves and of pixels without antialiasing. A pen
// of no usable width is drawn one pixel wide.
double reach(double width) {
  const double w = std::isfinite(width) && width > 1 ? width : 1;
  return w / 2 + 2;
}

// Points per box of a stroke's area.
constexpr int kPointsPerBox = 8;

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QPointF toView(QPointF p, QSize size) { return {p.x() * size.width(), p.y() * size.height()}; }

// The box around a line from a to b that a pen of the given reach covers.
QRectF lineBox(QPointF a, QPointF b, double r) {
  return QRectF(QPointF(std::min(a.x(), b.x()) - r, std::min(a.y(), b.y()) - r),
                QPointF(std::max(a.x(), b.x()) + r, std::max(a.y(), b.y()) + r));
}

// The region of the image's pixels whose alpha is not 0, within `area`, built
// row by row: rows with the same runs of pixels share one band of rectangles.
QRegion paintedPixels(const QImage& image, const QRect& area) {
  std::vector<QRect> rects;
  std::size_t bandStart = 0;
  std::vector<std::pair<int, int>> runs, previous;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    runs.clear();
    for (int x = area.left(); x <= area.right();) {
      if (qAlpha(line[x]) == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x <= area.right() && qAlpha(line[x]) != 0) ++x;
      runs.emplace_back(start, x - start);
    }
    if (!runs.empty() && runs == previous) {
      for (std::size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(y);
      continue;
    }
    bandStart = rects.size();
    for (const auto& [x, w] : runs) rects.emplace_back(x, y, w, 1);
    previous.swap(runs);
  }
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

}  // namespace

double Stroke::alphaAt(double now) const {
  if (!endedAt) return 1.0;
  const double age = now - *endedAt;
  return std::max(0.0, std::min(4.0 - age, 1.0));
}

DrawView::DrawView(Clock clock, QWidget* parent) : QWidget(parent), clock_(std::move(clock)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DrawView::setShaped(bool shaped) {
  if (shaped == shaped_) return;
  shaped_ = shaped;
  canvas_ = QImage();
}

QRegion DrawView::strokeArea(const Stroke& stroke, std::size_t from) const {
  const QSize viewSize = size();
  const QRectF view(rect());
  const double r = reach(stroke.width);
  QRegion area;
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  int inBox = 0;
  auto close = [&] {
    if (left <= right) {
      const QRectF box = lineBox({left, top}, {right, bottom}, r) & view;
      if (!box.isEmpty()) area += box.toAlignedRect();
    }
    left = top = INFINITY;
    right = bottom = -INFINITY;
    inBox = 0;
  };
  for (std::size_t i = from > 0 ? from - 1 : 0; i < stroke.points.size(); ++i) {
    const QPointF p = toView(stroke.points[i], viewSize);
    if (!finite(p)) continue;
    left = std::min(left, p.x());
    top = std::min(top, p.y());
    right = std::max(right, p.x());
    bottom = std::max(bottom, p.y());
    // Neighbouring boxes share their end point, so the line between them is covered.
    if (++inBox == kPointsPerBox) {
      close();
      left = right = p.x();
      top = bottom = p.y();
      inBox = 1;
    }
  }
  close();
  return area;
}

void DrawView::paintStrokes(QPainter& painter, QSize size, const QRectF& clip, bool opaque) const {
  const double now = clock_();
  painter.setRenderHint(QPainter::Antialiasing, !shaped_);
  for (const auto& [id, stroke] : strokes) {
    const auto& points = stroke.points;
    if (points.empty()) continue;
    const double r = reach(stroke.width);
    QPainterPath path;
    if (points.size() == 1) {
      // A lone point becomes a tiny segment, which the round cap draws as a dot.
      const QPointF p = toView(points.front(), size);
      if (finite(p) && lineBox(p, p, r).intersects(clip)) {
        path.moveTo(p);
        path.lineTo(p + QPointF(0.1, 0));
      }
    } else {
      // Runs of lines that reach the clip, each its own subpath: with round caps
      // and joins their union is the whole stroke wherever the clip lies, and
      // the painter fills it as one shape, so overlaps never blend twice.
      bool open = false;
      for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF a = toView(points[i - 1], size), b = toView(points[i], size);
        if (!finite(a) || !finite(b) || !lineBox(a, b, r).intersects(clip)) {
          open = false;
          continue;
        }
        if (!open) path.moveTo(a);
        path.lineTo(b);
        open = true;
      }
    }
    if (path.isEmpty()) continue;
    QColor color = stroke.color;
    color.setAlphaF(static_cast<float>(opaque ? 1.0 : stroke.alphaAt(now)));
    painter.setPen(QPen(color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
  }
}

void DrawView::redrawCanvas(const QRegion& area) {
  QPainter painter(&canvas_);
  painter.setClipRegion(area);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : area) painter.fillRect(r, Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  paintStrokes(painter, canvas_.size(), area.boundingRect(), false);
}

bool DrawView::refresh(const QRegion& area) {
  if (size().isEmpty()) return false;
  if (shaped_ && canvas_.size() != size()) {
    canvas_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    redrawCanvas(rect());
    update();
    return true;
  }
  const QRegion onView = area & rect();
  if (onView.isEmpty()) return false;
  if (shaped_) redrawCanvas(onView);
  update(onView);
  return false;
}

QRegion DrawView::painted(const QRegion& area) const {
  QRegion region;
  if (!shaped_ || canvas_.size() != size()) return region;
  for (const QRect& r : area & rect()) region += paintedPixels(canvas_, r);
  return region;
}

QImage DrawView::render(QSize size, bool opaque) const {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintStrokes(painter, size, QRectF(QPointF(), size), opaque);
  return image;
}

void DrawView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (shaped_ && canvas_.size() == size()) {
    // Pixel for pixel what the shape was made from; at a device-pixel ratio
    // above 1 each canvas pixel fills the same device pixels as the shape's.
    for (const QRect& r : event->region()) painter.drawImage(r, canvas_, r);
    return;
  }
  painter.fillRect(event->rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  paintStrokes(painter, size(), event->rect(), false);
}

}  // namespace kelo::runner
