#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kelo {

// Paints the soft shadow of a raised surface (Material elevation levels 1 to 5)
// around `shape`, a rounded rectangle of `radius`, before the surface itself is
// painted. The shadow spreads up to 3 × level pixels beyond the shape, so the
// painting widget leaves that much room around it.
void paintShadow(QPainter& painter, const QRectF& shape, qreal radius, int level, const QColor& shadow);

// How far the shadow of `level` reaches beyond the shape.
int shadowReach(int level);

}  // namespace kelo
