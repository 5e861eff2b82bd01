#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/ui/material/color_utils.h"
#include "app/ui/material/contrast_curve.h"
#include "app/ui/material/dynamic_scheme.h"
#include "app/ui/material/tone_delta_pair.h"

namespace kelo::material {

// One colour role resolved against a scheme: a palette and a preferred tone,
// adjusted so that the role keeps its contrast against its background(s) and its
// distance from a paired role.
class DynamicColor {
 public:
  using PaletteFn = std::function<const TonalPalette&(const DynamicScheme&)>;
  using ToneFn = std::function<double(const DynamicScheme&)>;
  using ColorFn = std::function<const DynamicColor*(const DynamicScheme&)>;
  using PairFn = std::function<ToneDeltaPair(const DynamicScheme&)>;

  std::string name;
  PaletteFn palette;
  ToneFn tone;
  bool isBackground = false;
  ColorFn background;        // empty: no contrast requirement
  ColorFn secondBackground;  // a second surface the role must also stand on
  std::optional<ContrastCurve> contrastCurve;
  PairFn toneDeltaPair;

  double getTone(const DynamicScheme& scheme) const;
  Argb getArgb(const DynamicScheme& scheme) const;

  // The tone nearest to reaching `ratio` against `bgTone`, preferring the lighter
  // side on dark backgrounds.
  static double foregroundTone(double bgTone, double ratio);
  static bool tonePrefersLightForeground(double tone);
};

}  // namespace kelo::material
