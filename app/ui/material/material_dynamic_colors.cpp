/*
 * Defines each Material colour role as a lazily built static DynamicColor: each member of
 * MaterialDynamicColors constructs its role once through make, holding a palette selector, a tone
 * rule, an optional background with a contrast curve and an optional pairing. Roles refer to one
 * another through function pointers that are called only when a tone is resolved, so a role may
 * name one defined later, and primary and primaryContainer can name each other without an
 * initialisation cycle. Most accents and containers are measured against the brightness-dependent
 * highest surface.
 */
#include "app/ui/material/material_dynamic_colors.h"

namespace kelo::material {

namespace {

using M = MaterialDynamicColors;
using Palette = const TonalPalette& (*)(const DynamicScheme&);

// Plain function pointers that select one of the scheme's six palettes; make stores them as the
// role's palette function.
const TonalPalette& primaryP(const DynamicScheme& s) { return s.primaryPalette; }
const TonalPalette& secondaryP(const DynamicScheme& s) { return s.secondaryPalette; }
const TonalPalette& tertiaryP(const DynamicScheme& s) { return s.tertiaryPalette; }
const TonalPalette& neutralP(const DynamicScheme& s) { return s.neutralPalette; }
const TonalPalette& neutralVariantP(const DynamicScheme& s) { return s.neutralVariantPalette; }
const TonalPalette& errorP(const DynamicScheme& s) { return s.errorPalette; }

// A tone that differs only between light and dark schemes.
DynamicColor::ToneFn tones(double light, double dark) {
  // Ignores the contrast level: tones(40, 80) yields 40 in a light scheme and 80 in a dark one at
  // every level.
  return [light, dark](const DynamicScheme& s) { return s.isDark ? dark : light; };
}

// A tone that also follows the contrast level, one curve per brightness.
DynamicColor::ToneFn tones(ContrastCurve light, ContrastCurve dark) {
  // Example: surface_dim's light curve {87, 87, 80, 75} gives tone 87 at standard contrast and 80
  // at level 0.5, while its dark curve stays at 6 throughout.
  return [light, dark](const DynamicScheme& s) { return (s.isDark ? dark : light).get(s.contrastLevel); };
}

DynamicColor::ColorFn on(const DynamicColor& (*role)()) {
  // The role function runs only when the lambda is invoked, so the referenced role's static may
  // still be unbuilt when this is created.
  return [role](const DynamicScheme&) { return &role(); };
}

DynamicColor::ColorFn onHighestSurface() {
  // In a light scheme this is surface_dim at tone 87 at standard level; for on_surface at tone 10
  // that is Y ≈ 70.0 against Y ≈ 1.13, a ratio near 12.2, above kText's 4.5, so getTone keeps 10.
  return [](const DynamicScheme& s) { return M::highestSurface(s); };
}

DynamicColor::PairFn pair(const DynamicColor& (*roleA)(), const DynamicColor& (*roleB)(), TonePolarity polarity,
                          bool stayTogether) {
  // Both roles of a pair pass the same pair in the same order, so each resolves the same nearer
  // and farther role; getTone then tells them apart by name. The distance is always 10. In a light
  // scheme primary_container (nearer, 90) and primary (40) already differ by 50, and primary
  // reaches about 4.6 against surface_dim, so both keep their tones.
  return [=](const DynamicScheme&) { return ToneDeltaPair{&roleA(), &roleB(), 10.0, polarity, stayTogether}; };
}

// The defaults leave a role with no background, no contrast curve and no pair, and then getTone
// returns its tone rule unchanged; secondBackground comes last because only the on-fixed roles
// pass it.
DynamicColor make(const char* name, Palette palette, DynamicColor::ToneFn tone, bool isBackground,
                  DynamicColor::ColorFn background = {}, std::optional<ContrastCurve> curve = {},
                  DynamicColor::PairFn toneDeltaPair = {}, DynamicColor::ColorFn secondBackground = {}) {
  DynamicColor c;
  // getTone compares this name to tell which side of a pair is asking, so the two names within a
  // pair must differ.
  c.name = name;
  c.palette = palette;
  c.tone = std::move(tone);
  c.isBackground = isBackground;
  c.background = std::move(background);
  c.secondBackground = std::move(secondBackground);
  c.contrastCurve = curve;
  c.toneDeltaPair = std::move(toneDeltaPair);
  return c;
}

// Each curve gives the required ratio at levels -1, 0, 0.5 and 1; 21 is the largest WCAG ratio, so
// at level 1 text is pushed to tone 0 or 100.
constexpr ContrastCurve kText{4.5, 7, 11, 21};          // text on a surface or an accent
constexpr ContrastCurve kContainerText{3, 4.5, 7, 11};  // text on a container
constexpr ContrastCurve kAccent{3, 4.5, 7, 7};          // an accent on a surface
// A ratio of 1 is met by any tone, so at standard contrast containers keep their preferred tones
// and only the pair spacing can move them.
constexpr ContrastCurve kContainer{1, 1, 3, 4.5};       // a container on a surface

}  // namespace

// The arguments expand inside each member's body, so unqualified names such as primaryContainer
// resolve to the class's static role functions. The static local is built on the first call, and
// C++ runs that initialisation once even with concurrent callers.
#define KELO_ROLE(fn, ...)                           \
  const DynamicColor& M::fn() {                      \
    static const DynamicColor c = make(__VA_ARGS__); \
    return c;                                        \
  }

// At standard level this gives tone 87 in light schemes and 24 in dark ones; both move with the
// contrast level through their curves.
const DynamicColor* M::highestSurface(const DynamicScheme& s) { return s.isDark ? &surfaceBright() : &surfaceDim(); }

// Surfaces.
KELO_ROLE(background, "background", neutralP, tones(98, 6), true)
KELO_ROLE(onBackground, "on_background", neutralP, tones(10, 90), false, on(background), ContrastCurve{3, 3, 4.5, 7})
KELO_ROLE(surface, "surface", neutralP, tones(98, 6), true)
KELO_ROLE(surfaceDim, "surface_dim", neutralP, tones(ContrastCurve{87, 87, 80, 75}, ContrastCurve{6, 6, 6, 6}), true)
KELO_ROLE(surfaceBright, "surface_bright", neutralP,
          tones(ContrastCurve{98, 98, 98, 98}, ContrastCurve{24, 24, 29, 34}), true)
KELO_ROLE(surfaceContainerLowest, "surface_container_lowest", neutralP,
          tones(ContrastCurve{100, 100, 100, 100}, ContrastCurve{4, 4, 2, 0}), true)
KELO_ROLE(surfaceContainerLow, "surface_container_low", neutralP,
          tones(ContrastCurve{96, 96, 96, 95}, ContrastCurve{10, 10, 11, 12}), true)
KELO_ROLE(surfaceContainer, "surface_container", neutralP,
          tones(ContrastCurve{94, 94, 92, 90}, ContrastCurve{12, 12, 16, 20}), true)
KELO_ROLE(surfaceContainerHigh, "surface_container_high", neutralP,
          tones(ContrastCurve{92, 92, 88, 85}, ContrastCurve{17, 17, 21, 25}), true)
KELO_ROLE(surfaceContainerHighest, "surface_container_highest", neutralP,
          tones(ContrastCurve{90, 90, 84, 80}, ContrastCurve{22, 22, 26, 30}), true)
KELO_ROLE(onSurface, "on_surface", neutralP, tones(10, 90), false, onHighestSurface(), kText)
KELO_ROLE(surfaceVariant, "surface_variant", neutralVariantP, tones(90, 30), true)
KELO_ROLE(onSurfaceVariant, "on_surface_variant", neutralVariantP, tones(30, 80), false, onHighestSurface(),
          kContainerText)
KELO_ROLE(inverseSurface, "inverse_surface", neutralP, tones(20, 90), true)
KELO_ROLE(inverseOnSurface, "inverse_on_surface", neutralP, tones(95, 20), false, on(inverseSurface), kText)
KELO_ROLE(outline, "outline", neutralVariantP, tones(50, 60), false, onHighestSurface(), ContrastCurve{1.5, 3, 4.5, 7})
KELO_ROLE(outlineVariant, "outline_variant", neutralVariantP, tones(80, 30), false, onHighestSurface(),
          ContrastCurve{1, 1, 3, 4.5})
KELO_ROLE(shadow, "shadow", neutralP, tones(0, 0), false)
KELO_ROLE(scrim, "scrim", neutralP, tones(0, 0), false)
KELO_ROLE(surfaceTint, "surface_tint", primaryP, tones(40, 80), true)

// Primary.
KELO_ROLE(primary, "primary", primaryP, tones(40, 80), true, onHighestSurface(), kAccent,
          pair(primaryContainer, primary, TonePolarity::nearer, false))
KELO_ROLE(onPrimary, "on_primary", primaryP, tones(100, 20), false, on(primary), kText)
KELO_ROLE(primaryContainer, "primary_container", primaryP, tones(90, 30), true, onHighestSurface(), kContainer,
          pair(primaryContainer, primary, TonePolarity::nearer, false))
KELO_ROLE(onPrimaryContainer, "on_primary_container", primaryP, tones(30, 90), false, on(primaryContainer),
          kContainerText)
KELO_ROLE(inversePrimary, "inverse_primary", primaryP, tones(80, 40), false, on(inverseSurface), kAccent)

// Secondary.
KELO_ROLE(secondary, "secondary", secondaryP, tones(40, 80), true, onHighestSurface(), kAccent,
          pair(secondaryContainer, secondary, TonePolarity::nearer, false))
KELO_ROLE(onSecondary, "on_secondary", secondaryP, tones(100, 20), false, on(secondary), kText)
KELO_ROLE(secondaryContainer, "secondary_container", secondaryP, tones(90, 30), true, onHighestSurface(), kContainer,
          pair(secondaryContainer, secondary, TonePolarity::nearer, false))
KELO_ROLE(onSecondaryContainer, "on_secondary_container", secondaryP, tones(30, 90), false, on(secondaryContainer),
          kContainerText)

// Tertiary.
KELO_ROLE(tertiary, "tertiary", tertiaryP, tones(40, 80), true, onHighestSurface(), kAccent,
          pair(tertiaryContainer, tertiary, TonePolarity::nearer, false))
KELO_ROLE(onTertiary, "on_tertiary", tertiaryP, tones(100, 20), false, on(tertiary), kText)
KELO_ROLE(tertiaryContainer, "tertiary_container", tertiaryP, tones(90, 30), true, onHighestSurface(), kContainer,
          pair(tertiaryContainer, tertiary, TonePolarity::nearer, false))
KELO_ROLE(onTertiaryContainer, "on_tertiary_container", tertiaryP, tones(30, 90), false, on(tertiaryContainer),
          kContainerText)

// Error.
KELO_ROLE(error, "error", errorP, tones(40, 80), true, onHighestSurface(), kAccent,
          pair(errorContainer, error, TonePolarity::nearer, false))
KELO_ROLE(onError, "on_error", errorP, tones(100, 20), false, on(error), kText)
KELO_ROLE(errorContainer, "error_container", errorP, tones(90, 30), true, onHighestSurface(), kContainer,
          pair(errorContainer, error, TonePolarity::nearer, false))
KELO_ROLE(onErrorContainer, "on_error_container", errorP, tones(30, 90), false, on(errorContainer), kContainerText)

// Fixed colours: the same in light and dark schemes.
KELO_ROLE(primaryFixed, "primary_fixed", primaryP, tones(90, 90), true, onHighestSurface(), kContainer,
          pair(primaryFixed, primaryFixedDim, TonePolarity::lighter, true))
KELO_ROLE(primaryFixedDim, "primary_fixed_dim", primaryP, tones(80, 80), true, onHighestSurface(), kContainer,
          pair(primaryFixed, primaryFixedDim, TonePolarity::lighter, true))
KELO_ROLE(onPrimaryFixed, "on_primary_fixed", primaryP, tones(10, 10), false, on(primaryFixedDim), kText, {},
          on(primaryFixed))
KELO_ROLE(onPrimaryFixedVariant, "on_primary_fixed_variant", primaryP, tones(30, 30), false, on(primaryFixedDim),
          kContainerText, {}, on(primaryFixed))
KELO_ROLE(secondaryFixed, "secondary_fixed", secondaryP, tones(90, 90), true, onHighestSurface(), kContainer,
          pair(secondaryFixed, secondaryFixedDim, TonePolarity::lighter, true))
KELO_ROLE(secondaryFixedDim, "secondary_fixed_dim", secondaryP, tones(80, 80), true, onHighestSurface(), kContainer,
          pair(secondaryFixed, secondaryFixedDim, TonePolarity::lighter, true))
KELO_ROLE(onSecondaryFixed, "on_secondary_fixed", secondaryP, tones(10, 10), false, on(secondaryFixedDim), kText, {},
          on(secondaryFixed))
KELO_ROLE(onSecondaryFixedVariant, "on_secondary_fixed_variant", secondaryP, tones(30, 30), false,
          on(secondaryFixedDim), kContainerText, {}, on(secondaryFixed))
KELO_ROLE(tertiaryFixed, "tertiary_fixed", tertiaryP, tones(90, 90), true, onHighestSurface(), kContainer,
          pair(tertiaryFixed, tertiaryFixedDim, TonePolarity::lighter, true))
KELO_ROLE(tertiaryFixedDim, "tertiary_fixed_dim", tertiaryP, tones(80, 80), true, onHighestSurface(), kContainer,
          pair(tertiaryFixed, tertiaryFixedDim, TonePolarity::lighter, true))
KELO_ROLE(onTertiaryFixed, "on_tertiary_fixed", tertiaryP, tones(10, 10), false, on(tertiaryFixedDim), kText, {},
          on(tertiaryFixed))
KELO_ROLE(onTertiaryFixedVariant, "on_tertiary_fixed_variant", tertiaryP, tones(30, 30), false, on(tertiaryFixedDim),
          kContainerText, {}, on(tertiaryFixed))

#undef KELO_ROLE

}  // namespace kelo::material
