#pragma once

#include "app/ui/material/color_utils.h"

namespace kelo::material {

// A colour by hue and chroma (from CAM16) and tone (L*). Built from hue, chroma
// and tone it holds the sRGB colour the solver found, and reports that colour's
// own values: chroma may come out lower than asked where the gamut ends.
class Hct {
 public:
  static Hct from(double hue, double chroma, double tone);
  static Hct fromArgb(Argb argb);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }
  Argb toArgb() const { return argb_; }

 private:
  explicit Hct(Argb argb);
  Argb argb_ = 0;
  double hue_ = 0, chroma_ = 0, tone_ = 0;
};

}  // namespace kelo::material
