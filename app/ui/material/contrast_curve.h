#pragma once

namespace kelo::material {

// The contrast ratio a colour needs against its background at each contrast
// level: -1 (reduced), 0 (standard), 0.5 (medium) and 1 (high), linear between.
struct ContrastCurve {
  double low = 0, normal = 0, medium = 0, high = 0;

  double get(double contrastLevel) const;
};

}  // namespace kelo::material
