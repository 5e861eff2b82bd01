#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace kelo {

// A stream preset: what the viewer picks in its quality menu and the host
// applies to its video sender. The name travels in control messages.
class QualityMode {
 public:
  enum Value { speed, balanced, quality, saver };

  constexpr QualityMode(Value value = speed) : value_(value) {}  // NOLINT: a preset converts from its value

  // Every preset, in this order.
  static const QList<QualityMode>& values();
  // The preset named exactly so; any other text, and no text, give speed.
  static QualityMode byName(const std::optional<QString>& name);

  Value value() const { return value_; }
  QString name() const;      // "speed", "balanced", "quality", "saver"
  QString title() const;     // shown in the viewer's menu
  QString subtitle() const;
  int maxBitrate() const;    // bit/s
  int maxFramerate() const;  // frames per second
  int maxWidth() const;      // pixels; 0: no limit

  // How much the encoder scales a capture of this width down so that the sent
  // width stays within maxWidth(): 1.0 when there is no limit, the width is
  // unknown (0) or already within it.
  double scaleFor(int captureWidth) const;
  // What the encoder gives up first when bits run short: the frame rate is
  // kept, except under quality, which balances it with the resolution.
  QString degradationPreference() const;

  friend bool operator==(QualityMode a, QualityMode b) { return a.value_ == b.value_; }

 private:
  Value value_;
};

}  // namespace kelo
