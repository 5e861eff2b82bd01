/*
 * Converts between packed ARGB, linear RGB on a 0..100 scale, CIE XYZ and L*. 8-bit channels are
 * linearized and multiplied into XYZ, and L* comes from Y alone; the reverse path runs the inverse
 * matrix and then delinearized.
 */
#include "app/ui/material/color_utils.h"

#include <algorithm>
#include <cmath>

namespace kelo::material {

namespace {

constexpr std::array<Vec3, 3> kXyzToSrgb = {{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};

constexpr std::array<Vec3, 3> kSrgbToXyz = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

// CIE L* curve: a cube root above the threshold e and a straight line below it, so the curve stays
// finite near black; labInvf undoes it.
double labF(double t) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

double labInvf(double ft) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  const double ft3 = ft * ft * ft;
  return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

}  // namespace

// Each channel is masked to its low 8 bits, so 256 wraps to 0 rather than 255, and alpha is always
// opaque.
Argb ColorUtils::argbFromRgb(int red, int green, int blue) {
  return 0xff000000u | (static_cast<Argb>(red & 0xff) << 16) | (static_cast<Argb>(green & 0xff) << 8) |
         static_cast<Argb>(blue & 0xff);
}

Argb ColorUtils::argbFromLinrgb(const Vec3& linrgb) {
  return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Argb ColorUtils::argbFromXyz(double x, double y, double z) {
  const Vec3 linrgb = matrixMultiply({x, y, z}, kXyzToSrgb);
  return argbFromLinrgb(linrgb);
}

Vec3 ColorUtils::xyzFromArgb(Argb argb) {
  const Vec3 linrgb = {linearized(redFromArgb(argb)), linearized(greenFromArgb(argb)), linearized(blueFromArgb(argb))};
  return matrixMultiply(linrgb, kSrgbToXyz);
}

Argb ColorUtils::argbFromLstar(double lstar) {
  // A grey of the given lightness: L* 50 gives Y ≈ 18.4, which delinearizes to about 119 in all
  // three channels.
  const int component = delinearized(yFromLstar(lstar));
  return argbFromRgb(component, component, component);
}

double ColorUtils::lstarFromArgb(Argb argb) {
  // Only Y matters for lightness: white gives Y 100, labF(1) = 1, so L* = 116 − 16 = 100.
  const double y = xyzFromArgb(argb)[1];
  return 116.0 * labF(y / 100.0) - 16.0;
}

double ColorUtils::yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double ColorUtils::lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double ColorUtils::linearized(int rgbComponent) {
  const double normalized = rgbComponent / 255.0;
  if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
  return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int ColorUtils::delinearized(double rgbComponent) {
  const double normalized = rgbComponent / 100.0;
  const double delinear =
      normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  // Rounding happens before clamping, so a linear 100 lands on exactly 255, anything above it is
  // capped there, and negatives end at 0.
  const double scaled = std::round(delinear * 255.0);
  if (!(scaled > 0.0)) return 0;  // also catches NaN from a degenerate input
  return static_cast<int>(std::min(scaled, 255.0));
}

double ColorUtils::sanitizeDegrees(double degrees) {
  // fmod keeps the sign of its input, so −30 stays −30 and is lifted to 330, while 725 becomes 5.
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

double ColorUtils::clamp(double lo, double hi, double value) {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

Vec3 ColorUtils::matrixMultiply(const Vec3& row, const std::array<Vec3, 3>& matrix) {
  Vec3 out{};
  // Each output is the dot product of the input with matrix row i, that is, the matrix times the
  // input taken as a column.
  for (int i = 0; i < 3; ++i) out[i] = row[0] * matrix[i][0] + row[1] * matrix[i][1] + row[2] * matrix[i][2];
  return out;
}

}  // namespace kelo::material
