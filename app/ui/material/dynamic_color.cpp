#include "app/ui/material/dynamic_color.h"

#include <algorithm>
#include <cmath>

#include "app/ui/material/contrast.h"

namespace kelo::material {

Argb DynamicColor::getArgb(const DynamicScheme& scheme) const { return palette(scheme).tone(getTone(scheme)); }

double DynamicColor::getTone(const DynamicScheme& scheme) const {
  const bool decreasingContrast = scheme.contrastLevel < 0;

  if (toneDeltaPair) {
    // Two roles with a minimum tone distance: solve both, then spread them apart.
    const ToneDeltaPair pair = toneDeltaPair(scheme);
    const DynamicColor& roleA = *pair.roleA;
    const DynamicColor& roleB = *pair.roleB;
    const double delta = pair.delta;
    const double bgTone = background(scheme)->getTone(scheme);

    const bool aIsNearer = pair.polarity == TonePolarity::nearer ||
                           (pair.polarity == TonePolarity::lighter && !scheme.isDark) ||
                           (pair.polarity == TonePolarity::darker && scheme.isDark);
    const DynamicColor& nearer = aIsNearer ? roleA : roleB;
    const DynamicColor& farther = aIsNearer ? roleB : roleA;
    const bool amNearer = name == nearer.name;
    const double expansionDir = scheme.isDark ? 1.0 : -1.0;

    // First round: each role alone reaches its own contrast; a tone that is good
    // enough is left as it is.
    const double nContrast = nearer.contrastCurve->get(scheme.contrastLevel);
    const double fContrast = farther.contrastCurve->get(scheme.contrastLevel);
    const double nInitialTone = nearer.tone(scheme);
    double nTone =
        Contrast::ratioOfTones(bgTone, nInitialTone) >= nContrast ? nInitialTone : foregroundTone(bgTone, nContrast);
    const double fInitialTone = farther.tone(scheme);
    double fTone =
        Contrast::ratioOfTones(bgTone, fInitialTone) >= fContrast ? fInitialTone : foregroundTone(bgTone, fContrast);
    if (decreasingContrast) {
      // With reduced contrast both go to the bare minimum that still meets it.
      nTone = foregroundTone(bgTone, nContrast);
      fTone = foregroundTone(bgTone, fContrast);
    }

    if ((fTone - nTone) * expansionDir < delta) {
      // Second round: push the farther role out; third: pull the nearer one in.
      fTone = ColorUtils::clamp(0.0, 100.0, nTone + delta * expansionDir);
      if ((fTone - nTone) * expansionDir < delta) {
        nTone = ColorUtils::clamp(0.0, 100.0, fTone - delta * expansionDir);
      }
    }

    // Tones 50..59 contrast poorly with both black and white text; keep out of them.
    // Moves the nearer tone out of the band and keeps the farther one at least
    // delta beyond it.
    auto leaveBand = [&] {
      if (expansionDir > 0) {
        nTone = 60;
        fTone = std::max(fTone, nTone + delta * expansionDir);
      } else {
        nTone = 49;
        fTone = std::min(fTone, nTone + delta * expansionDir);
      }
    };
    if (50 <= nTone && nTone < 60) {
      leaveBand();
    } else if (50 <= fTone && fTone < 60) {
      if (pair.stayTogether) {
        leaveBand();
      } else {
        fTone = expansionDir > 0 ? 60 : 49;
      }
    }
    return amNearer ? nTone : fTone;
  }

  // A single role against its background.
  double answer = tone(scheme);
  const DynamicColor* bg = background ? background(scheme) : nullptr;
  if (!bg || !contrastCurve) return answer;

  const double bgTone = bg->getTone(scheme);
  const double desiredRatio = contrastCurve->get(scheme.contrastLevel);
  if (Contrast::ratioOfTones(bgTone, answer) < desiredRatio) answer = foregroundTone(bgTone, desiredRatio);
  if (decreasingContrast) answer = foregroundTone(bgTone, desiredRatio);
  if (isBackground && 50 <= answer && answer < 60) {
    answer = Contrast::ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;
  }

  const DynamicColor* bg2 = secondBackground ? secondBackground(scheme) : nullptr;
  if (!bg2) return answer;

  // On two backgrounds at once: meet the ratio against both, on the side that
  // the backgrounds prefer.
  const double bgTone1 = bgTone;
  const double bgTone2 = bg2->getTone(scheme);
  const double upper = std::max(bgTone1, bgTone2);
  const double lower = std::min(bgTone1, bgTone2);
  if (Contrast::ratioOfTones(upper, answer) >= desiredRatio && Contrast::ratioOfTones(lower, answer) >= desiredRatio)
    return answer;
  const double lightOption = Contrast::lighter(upper, desiredRatio);
  const double darkOption = Contrast::darker(lower, desiredRatio);
  const bool prefersLight = tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2);
  if (prefersLight) return lightOption < 0 ? 100 : lightOption;
  const int available = (lightOption != -1 ? 1 : 0) + (darkOption != -1 ? 1 : 0);
  if (available == 1) return lightOption != -1 ? lightOption : darkOption;
  return darkOption < 0 ? 0 : darkOption;
}

double DynamicColor::foregroundTone(double bgTone, double ratio) {
  const double lighterTone = Contrast::lighterUnsafe(bgTone, ratio);
  const double darkerTone = Contrast::darkerUnsafe(bgTone, ratio);
  const double lighterRatio = Contrast::ratioOfTones(lighterTone, bgTone);
  const double darkerRatio = Contrast::ratioOfTones(darkerTone, bgTone);
  if (tonePrefersLightForeground(bgTone)) {
    // When neither side reaches the ratio and they are about equal, stay light.
    const bool negligibleDifference =
        std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
    return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighterTone : darkerTone;
  }
  return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

bool DynamicColor::tonePrefersLightForeground(double tone) { return std::round(tone) < 60.5; }

}  // namespace kelo::material
