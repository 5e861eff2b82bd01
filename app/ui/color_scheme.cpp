/*
 * Turns one seed colour into a full ColorScheme, light or dark, through the Material dynamic
 * colour code. The seed is made opaque and converted to HCT. A tonal-spot DynamicScheme is built
 * from it for the chosen brightness. Each ColorScheme field is then set from the ARGB that the
 * matching MaterialDynamicColors role yields in that one scheme, wrapped in a QColor. Nothing here
 * depends on earlier calls: the result is built from the two arguments alone.
 */
#include "app/ui/kelo_theme.h"
#include "app/ui/material/material_dynamic_colors.h"

namespace kelo {

ColorScheme ColorScheme::fromSeed(QRgb seed, Brightness brightness) {
  using material::MaterialDynamicColors;
  // Only Brightness::dark builds a dark scheme; any other value builds the light one.
  const bool dark = brightness == Brightness::dark;
  // The seed is taken as opaque: its alpha has no part in the hue.
  const material::DynamicScheme scheme =
      material::DynamicScheme::tonalSpot(material::Hct::fromArgb(seed | 0xff000000u), dark, 0.0);
  // Every role resolves against this same scheme, so all fields come from one seed and one
  // brightness; changing the scheme kind or its arguments changes every colour below together.
  const auto role = [&scheme](const material::DynamicColor& color) { return QColor::fromRgb(color.getArgb(scheme)); };

  ColorScheme c;
  // The brightness is stored alongside the colours, so the scheme records which variant it is.
  c.brightness = brightness;
  c.primary = role(MaterialDynamicColors::primary());
  c.onPrimary = role(MaterialDynamicColors::onPrimary());
  c.primaryContainer = role(MaterialDynamicColors::primaryContainer());
  c.onPrimaryContainer = role(MaterialDynamicColors::onPrimaryContainer());
  c.secondary = role(MaterialDynamicColors::secondary());
  c.onSecondary = role(MaterialDynamicColors::onSecondary());
  c.secondaryContainer = role(MaterialDynamicColors::secondaryContainer());
  c.onSecondaryContainer = role(MaterialDynamicColors::onSecondaryContainer());
  c.tertiary = role(MaterialDynamicColors::tertiary());
  c.onTertiary = role(MaterialDynamicColors::onTertiary());
  c.tertiaryContainer = role(MaterialDynamicColors::tertiaryContainer());
  c.onTertiaryContainer = role(MaterialDynamicColors::onTertiaryContainer());
  c.error = role(MaterialDynamicColors::error());
  c.onError = role(MaterialDynamicColors::onError());
  c.errorContainer = role(MaterialDynamicColors::errorContainer());
  c.onErrorContainer = role(MaterialDynamicColors::onErrorContainer());
  c.surface = role(MaterialDynamicColors::surface());
  c.onSurface = role(MaterialDynamicColors::onSurface());
  c.onSurfaceVariant = role(MaterialDynamicColors::onSurfaceVariant());
  c.surfaceVariant = role(MaterialDynamicColors::surfaceVariant());
  c.surfaceContainerLowest = role(MaterialDynamicColors::surfaceContainerLowest());
  c.surfaceContainerLow = role(MaterialDynamicColors::surfaceContainerLow());
  c.surfaceContainer = role(MaterialDynamicColors::surfaceContainer());
  c.surfaceContainerHigh = role(MaterialDynamicColors::surfaceContainerHigh());
  c.surfaceContainerHighest = role(MaterialDynamicColors::surfaceContainerHighest());
  c.inverseSurface = role(MaterialDynamicColors::inverseSurface());
  // The field and role names differ here: onInverseSurface takes the library's inverseOnSurface
  // role.
  c.onInverseSurface = role(MaterialDynamicColors::inverseOnSurface());
  c.inversePrimary = role(MaterialDynamicColors::inversePrimary());
  c.outline = role(MaterialDynamicColors::outline());
  c.outlineVariant = role(MaterialDynamicColors::outlineVariant());
  // Shadow and scrim are also taken from the scheme rather than set to fixed colours here.
  c.shadow = role(MaterialDynamicColors::shadow());
  c.scrim = role(MaterialDynamicColors::scrim());
  c.surfaceDim = role(MaterialDynamicColors::surfaceDim());
  c.surfaceBright = role(MaterialDynamicColors::surfaceBright());
  c.surfaceTint = role(MaterialDynamicColors::surfaceTint());
  // The fixed roles are read from the same scheme as the rest, with the same brightness flag.
  c.primaryFixed = role(MaterialDynamicColors::primaryFixed());
  c.primaryFixedDim = role(MaterialDynamicColors::primaryFixedDim());
  c.onPrimaryFixed = role(MaterialDynamicColors::onPrimaryFixed());
  c.onPrimaryFixedVariant = role(MaterialDynamicColors::onPrimaryFixedVariant());
  c.secondaryFixed = role(MaterialDynamicColors::secondaryFixed());
  c.secondaryFixedDim = role(MaterialDynamicColors::secondaryFixedDim());
  c.onSecondaryFixed = role(MaterialDynamicColors::onSecondaryFixed());
  c.onSecondaryFixedVariant = role(MaterialDynamicColors::onSecondaryFixedVariant());
  c.tertiaryFixed = role(MaterialDynamicColors::tertiaryFixed());
  c.tertiaryFixedDim = role(MaterialDynamicColors::tertiaryFixedDim());
  c.onTertiaryFixed = role(MaterialDynamicColors::onTertiaryFixed());
  c.onTertiaryFixedVariant = role(MaterialDynamicColors::onTertiaryFixedVariant());
  return c;
}

}  // namespace kelo
