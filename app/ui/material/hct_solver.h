#pragma once

#include "app/ui/material/color_utils.h"

namespace kelo::material {

// Finds the sRGB colour with a given CAM16 hue and chroma and L* tone. When the
// chroma cannot be reached inside the sRGB gamut at that hue and tone, returns the
// gamut's most chromatic colour there: hue and tone are kept, chroma gives way.
class HctSolver {
 public:
  static Argb solveToArgb(double hueDegrees, double chroma, double lstar);
};

}  // namespace kelo::material
