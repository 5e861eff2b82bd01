/*
 * Keeps every preset's values in one constant table indexed by the enum value, and each accessor
 * reads its field through preset(). values() lists the presets in enum order, and byName searches
 * that list. scaleFor and degradationPreference derive encoder settings from the same rows.
 */
#include "app/core/protocol/quality_mode.h"

namespace kelo {

namespace {

struct Preset {
  const char* name;
  const char* title;
  const char* subtitle;
  int maxBitrate;
  int maxFramerate;
  int maxWidth;
};

// Indexed by QualityMode::Value.
constexpr Preset kPresets[] = {
    {"speed", "Hız", "En düşük gecikme, 60 FPS", 12000000, 60, 1920},
    {"balanced", "Denge", "Keskin yazı, akıcı görüntü", 20000000, 60, 2560},
    {"quality", "Kalite", "Tam çözünürlük", 35000000, 60, 0},
    {"saver", "Tasarruf", "Zayıf internet için", 2500000, 30, 1280},
};

// Indexes without a range check. Each of the four Values has a row, because the table holds four
// rows in enum order.
const Preset& preset(QualityMode::Value v) { return kPresets[v]; }

}  // namespace

const QList<QualityMode>& QualityMode::values() {
  static const QList<QualityMode> all{speed, balanced, quality, saver};
  return all;
}

// Compares each preset's name exactly and case-sensitively. No match, and nullopt, both fall
// through to speed.
QualityMode QualityMode::byName(const std::optional<QString>& name) {
  if (name) {
    for (QualityMode m : values())
      if (m.name() == *name) return m;
  }
  return speed;
}

QString QualityMode::name() const { return QString::fromLatin1(preset(value_).name); }
QString QualityMode::title() const { return QString::fromUtf8(preset(value_).title); }
QString QualityMode::subtitle() const { return QString::fromUtf8(preset(value_).subtitle); }
int QualityMode::maxBitrate() const { return preset(value_).maxBitrate; }
int QualityMode::maxFramerate() const { return preset(value_).maxFramerate; }
int QualityMode::maxWidth() const { return preset(value_).maxWidth; }

double QualityMode::scaleFor(int captureWidth) const {
  const int limit = maxWidth();
  // Balanced (limit 2560) with a 3840-wide capture gives 3840/2560 = 1.5. A width of 0, a width at
  // or under the limit, or quality's limit of 0 each give 1.0.
  if (limit > 0 && limit < captureWidth) return double(captureWidth) / double(limit);
  return 1.0;
}

QString QualityMode::degradationPreference() const {
  // Only quality returns "balanced"; speed, balanced and saver all return "maintain-framerate".
  return value_ == quality ? QStringLiteral("balanced") : QStringLiteral("maintain-framerate");
}

}  // namespace kelo
