#pragma once

#include "app/ui/material/color_utils.h"
#include "app/ui/material/viewing_conditions.h"

namespace kelo::material {

// A colour in the CAM16 appearance model: hue angle in degrees, chroma and
// lightness J. Only the forward direction (sRGB to CAM16) is needed; the way back
// goes through the HCT solver.
struct Cam16 {
  double hue = 0, chroma = 0, j = 0;

  static Cam16 fromArgb(Argb argb);
  static Cam16 fromArgbInViewingConditions(Argb argb, const ViewingConditions& vc);
  static Cam16 fromXyzInViewingConditions(double x, double y, double z, const ViewingConditions& vc);
};

}  // namespace kelo::material
