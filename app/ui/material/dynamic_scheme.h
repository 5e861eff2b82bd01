#pragma once

#include "app/ui/material/hct.h"
#include "app/ui/material/tonal_palette.h"

namespace kelo::material {

// The palettes and settings from which every colour role is resolved: the source
// colour, light or dark, the contrast level (-1..1, 0 standard) and the six key
// palettes.
struct DynamicScheme {
  Hct sourceColorHct = Hct::fromArgb(0xff000000u);
  bool isDark = false;
  double contrastLevel = 0.0;
  TonalPalette primaryPalette, secondaryPalette, tertiaryPalette, neutralPalette, neutralVariantPalette, errorPalette;

  // The "tonal spot" variant: a calm primary of the source hue at chroma 36, a
  // muted secondary, a tertiary 60 degrees round the hue circle, near-grey
  // neutrals tinted with the source hue.
  static DynamicScheme tonalSpot(const Hct& sourceColorHct, bool isDark, double contrastLevel);
};

}  // namespace kelo::material
