#include "app/ui/widgets/elevation.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

int shadowReach(int level) { return 3 * std::clamp(level, 0, 5); }

void paintShadow(QPainter& painter, const QRectF& shape, qreal radius, int level, const QColor& shadow) {
  const int reach = shadowReach(level);
  if (reach == 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Nested rings, each fainter the farther it lies, shifted down a little as
  // light from above would cast them; together they read as a blurred shadow.
  const qreal dy = level * 0.8;
  for (int i = reach; i >= 1; --i) {
    const double t = 1.0 - static_cast<double>(i) / (reach + 1);
    painter.setBrush(withAlpha(shadow, 0.05 * t * t));
    const QRectF r = shape.adjusted(-i, -i + dy, i, i + dy);
    painter.drawRoundedRect(r, radius + i, radius + i);
  }
  painter.restore();
}

}  // namespace kelo
