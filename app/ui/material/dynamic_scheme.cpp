/*
 * Builds the tonal-spot scheme by deriving six tonal palettes from the source hue at fixed
 * chromas, with the error palette independent of the source.
 */
#include "app/ui/material/dynamic_scheme.h"

namespace kelo::material {

DynamicScheme DynamicScheme::tonalSpot(const Hct& sourceColorHct, bool isDark, double contrastLevel) {
  DynamicScheme s;
  s.sourceColorHct = sourceColorHct;
  s.isDark = isDark;
  s.contrastLevel = contrastLevel;
  const double hue = sourceColorHct.hue();
  s.primaryPalette = TonalPalette::fromHueAndChroma(hue, 36.0);
  s.secondaryPalette = TonalPalette::fromHueAndChroma(hue, 16.0);
  // sanitizeDegrees wraps the shifted hue, so a source hue of 330 gives a tertiary hue of 30.
  s.tertiaryPalette = TonalPalette::fromHueAndChroma(ColorUtils::sanitizeDegrees(hue + 60.0), 24.0);
  s.neutralPalette = TonalPalette::fromHueAndChroma(hue, 6.0);
  s.neutralVariantPalette = TonalPalette::fromHueAndChroma(hue, 8.0);
  s.errorPalette = TonalPalette::fromHueAndChroma(25.0, 84.0);
  return s;
}

}  // namespace kelo::material
