#pragma once

namespace kelo::material {

class DynamicColor;

// Which of the two roles of a ToneDeltaPair sits nearer to the background, or
// which must be the lighter / darker one.
enum class TonePolarity { darker, lighter, nearer, farther };

// Two roles that must keep at least `delta` tones apart (a container and the
// colour on top of it, a fixed colour and its dim form). With `stayTogether` both
// move out of the 50..59 band together rather than ending on opposite sides of it.
struct ToneDeltaPair {
  const DynamicColor* roleA = nullptr;
  const DynamicColor* roleB = nullptr;
  double delta = 0;
  TonePolarity polarity = TonePolarity::nearer;
  bool stayTogether = false;
};

}  // namespace kelo::material
