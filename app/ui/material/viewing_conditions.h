#pragma once

#include "app/ui/material/color_utils.h"

namespace kelo::material {

// The surroundings under which CAM16 judges a colour: white point, adapting
// luminance, background lightness and surround, with the factors derived from them.
struct ViewingConditions {
  double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0;
  Vec3 rgbD{};
  double fl = 0, fLRoot = 0, z = 0;

  static ViewingConditions make(const Vec3& whitePoint, double adaptingLuminance, double backgroundLstar,
                                double surround, bool discountingIlluminant);
  // Average surround, a mid-grey background, D65 white at 200 / pi lux: the
  // conditions the whole scheme is computed in.
  static const ViewingConditions& standard();
};

}  // namespace kelo::material
