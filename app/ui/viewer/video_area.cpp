/*
 * Fits the frame whole into the area, keeping its proportions and centring it (contain fit), and
 * maps area positions to frame fractions through that rectangle. rectOrArea falls back to the
 * whole area when no rectangle exists.
 */
#include "app/ui/viewer/video_area.h"

#include <algorithm>

namespace kelo {

std::optional<QRectF> VideoArea::videoRect() const {
  // An area of no size would put every position at 0/0 = NaN.
  if (frame.width() <= 0 || frame.height() <= 0 || size.width() <= 0 || size.height() <= 0) return std::nullopt;
  const double w = frame.width();
  const double h = frame.height();
  // The smaller ratio wins: a 1920 × 1080 frame in a 1000 × 800 area scales by 0.5208 to 1000 ×
  // 562.5, with top (800 − 562.5) / 2 = 118.75.
  const double scale = std::min(size.width() / w, size.height() / h);
  const double left = (size.width() - w * scale) / 2;
  const double top = (size.height() - h * scale) / 2;
  return QRectF(QPointF(left, top), QPointF(left + w * scale, top + h * scale));
}

std::optional<QPointF> VideoArea::norm(QPointF position) const {
  const auto r = videoRect();
  if (!r) return std::nullopt;
  const double x = (position.x() - r->left()) / (r->right() - r->left());
  const double y = (position.y() - r->top()) / (r->bottom() - r->top());
  // Positions on the bars are clamped onto the frame's nearest edge.
  return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

QRectF VideoArea::rectOrArea() const { return videoRect().value_or(QRectF(QPointF(0, 0), size)); }

}  // namespace kelo
