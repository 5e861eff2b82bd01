#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>

namespace kelo::runner {

// One stroke of the drawing overlay. Points are fractions of the overlay's
// width and height from its top-left corner, so a resize needs no conversion.
struct Stroke {
  QColor color;
  double width = 4.0;
  std::vector<QPointF> points;
  // When the stroke was finished (seconds); absent while it is being drawn.
  std::optional<double> endedAt;

  // Opaque while drawn and for 3 s after it was finished, then fading to 0
  // during the fourth second.
  double alphaAt(double now) const;
};

}  // namespace kelo::runner
