#pragma once

namespace kelo::material {

// WCAG contrast ratios between tones (L*), and the tone that reaches a ratio
// against another. Tones here may be fractional; -1 means "cannot be reached".
struct Contrast {
  static double ratioOfTones(double toneA, double toneB);
  static double ratioOfYs(double y1, double y2);
  // The darkest tone at or above `tone` with at least `ratio` against it, or -1.
  static double lighter(double tone, double ratio);
  // The lightest tone at or below `tone` with at least `ratio` against it, or -1.
  static double darker(double tone, double ratio);
  // As lighter/darker, but white/black when the ratio cannot be reached.
  static double lighterUnsafe(double tone, double ratio);
  static double darkerUnsafe(double tone, double ratio);
};

}  // namespace kelo::material
