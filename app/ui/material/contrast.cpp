/*
 * Turns L* tones into Y to compute WCAG contrast, and inverts that formula to find the tone a
 * ratio demands; lighter and darker give -1 on failure, which the Unsafe variants replace with
 * white or black.
 */
#include "app/ui/material/contrast.h"

#include <algorithm>
#include <cmath>

#include "app/ui/material/color_utils.h"

namespace kelo::material {

double Contrast::ratioOfTones(double toneA, double toneB) {
  toneA = ColorUtils::clamp(0.0, 100.0, toneA);
  toneB = ColorUtils::clamp(0.0, 100.0, toneB);
  return ratioOfYs(ColorUtils::yFromLstar(toneA), ColorUtils::yFromLstar(toneB));
}

double Contrast::ratioOfYs(double y1, double y2) {
  const double lighterY = std::max(y1, y2);
  const double darkerY = lighterY == y2 ? y1 : y2;
  // Y runs 0..100 here, so +5 plays the role of WCAG's 0.05 term; tones 100 and 0 give 105/5 = 21.
  return (lighterY + 5.0) / (darkerY + 5.0);
}

double Contrast::lighter(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double darkY = ColorUtils::yFromLstar(tone);
  // Solves the ratio formula for the lighter Y: from tone 0 at ratio 4.5, lightY = 4.5·5 − 5 =
  // 17.5, about L* 48.9, returned as 49.3.
  const double lightY = ratio * (darkY + 5.0) - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > 0.04) return -1.0;
  // The L* round trip loses a little; a small bias keeps the ratio reached.
  const double value = ColorUtils::lstarFromY(lightY) + 0.4;
  if (value < 0.0 || value > 100.0) return -1.0;
  return value;
}

double Contrast::darker(double tone, double ratio) {
  if (tone < 0.0 || tone > 100.0) return -1.0;
  const double lightY = ColorUtils::yFromLstar(tone);
  // From tone 100 at ratio 4.5, darkY = 105/4.5 − 5 ≈ 18.3, about L* 49.9, returned as 49.5.
  const double darkY = (lightY + 5.0) / ratio - 5.0;
  const double realContrast = ratioOfYs(lightY, darkY);
  const double delta = std::abs(realContrast - ratio);
  if (realContrast < ratio && delta > 0.04) return -1.0;
  const double value = ColorUtils::lstarFromY(darkY) - 0.4;
  if (value < 0.0 || value > 100.0) return -1.0;
  return value;
}

double Contrast::lighterUnsafe(double tone, double ratio) {
  const double safe = lighter(tone, ratio);
  return safe < 0.0 ? 100.0 : safe;
}

double Contrast::darkerUnsafe(double tone, double ratio) {
  const double safe = darker(tone, ratio);
  return safe < 0.0 ? 0.0 : safe;
}

}  // namespace kelo::material
