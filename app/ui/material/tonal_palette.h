#pragma once

#include "app/ui/material/color_utils.h"

namespace kelo::material {

// All tones (0 black .. 100 white) of one hue at one chroma; a tone whose chroma
// the gamut cannot hold comes out as the most chromatic colour it can.
class TonalPalette {
 public:
  TonalPalette() = default;
  static TonalPalette fromHueAndChroma(double hue, double chroma) { return TonalPalette(hue, chroma); }

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  Argb tone(double tone) const;

 private:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
  double hue_ = 0, chroma_ = 0;
};

}  // namespace kelo::material
