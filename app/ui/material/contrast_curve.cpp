#include "app/ui/material/contrast_curve.h"

#include "app/ui/material/color_utils.h"

namespace kelo::material {

// Piecewise linear between the four anchors; with {4.5, 7, 11, 21}, level 0.25 lies halfway from
// normal to medium and gives 9.
double ContrastCurve::get(double contrastLevel) const {
  if (contrastLevel <= -1.0) return low;
  if (contrastLevel < 0.0) return ColorUtils::lerp(low, normal, (contrastLevel + 1.0) / 1.0);
  if (contrastLevel < 0.5) return ColorUtils::lerp(normal, medium, contrastLevel / 0.5);
  if (contrastLevel < 1.0) return ColorUtils::lerp(medium, high, (contrastLevel - 0.5) / 0.5);
  return high;
}

}  // namespace kelo::material
