#pragma once

#include <array>
#include <cstdint>

namespace kelo::material {

using Argb = std::uint32_t;
using Vec3 = std::array<double, 3>;

// Conversions between sRGB, linear RGB, CIE XYZ and L* that the colour science of
// the scheme generator rests on. Linear components and Y run from 0 to 100.
struct ColorUtils {
  static Argb argbFromRgb(int red, int green, int blue);
  static int redFromArgb(Argb argb) { return static_cast<int>((argb >> 16) & 0xff); }
  static int greenFromArgb(Argb argb) { return static_cast<int>((argb >> 8) & 0xff); }
  static int blueFromArgb(Argb argb) { return static_cast<int>(argb & 0xff); }

  static Argb argbFromLinrgb(const Vec3& linrgb);
  static Argb argbFromXyz(double x, double y, double z);
  static Vec3 xyzFromArgb(Argb argb);
  static Argb argbFromLstar(double lstar);
  static double lstarFromArgb(Argb argb);

  static double yFromLstar(double lstar);
  static double lstarFromY(double y);

  // An 8-bit sRGB component to its linear value (0..100) and back (rounded, clamped).
  static double linearized(int rgbComponent);
  static int delinearized(double rgbComponent);

  static Vec3 whitePointD65() { return {95.047, 100.0, 108.883}; }

  static double sanitizeDegrees(double degrees);
  static double clamp(double lo, double hi, double value);
  static double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }
  static Vec3 matrixMultiply(const Vec3& row, const std::array<Vec3, 3>& matrix);
};

}  // namespace kelo::material
