/*
 * Fixes the four QualityMode presets. It checks their order in values(), their names, their
 * user-facing texts, and their caps on bitrate, frame rate and width. It also checks lookup by
 * name with speed as the fallback, the downscale factor for each capture width, and which presets
 * give up frame rate.
 */
#include "app/core/protocol/quality_mode.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

TEST(QualityMode, PresetsInOrderWithTheirFields) {
  struct Row {
    QualityMode mode;
    const char* name;
    const char* title;
    const char* subtitle;
    int maxBitrate, maxFramerate, maxWidth;
  };
  // Quality's maxWidth of 0 goes with a scale of 1.0 at every width in the table below, so that
  // preset never downscales.
  const Row rows[] = {
      {QualityMode::speed, "speed", "Hız", "En düşük gecikme, 60 FPS", 12000000, 60, 1920},
      {QualityMode::balanced, "balanced", "Denge", "Keskin yazı, akıcı görüntü", 20000000, 60, 2560},
      {QualityMode::quality, "quality", "Kalite", "Tam çözünürlük", 35000000, 60, 0},
      {QualityMode::saver, "saver", "Tasarruf", "Zayıf internet için", 2500000, 30, 1280},
  };
  ASSERT_EQ(QualityMode::values().size(), 4);
  for (int i = 0; i < 4; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(QualityMode::values()[i], r.mode);
    EXPECT_EQ(r.mode.name(), QString::fromUtf8(r.name));
    EXPECT_EQ(r.mode.title(), QString::fromUtf8(r.title));
    EXPECT_EQ(r.mode.subtitle(), QString::fromUtf8(r.subtitle));
    EXPECT_EQ(r.mode.maxBitrate(), r.maxBitrate);
    EXPECT_EQ(r.mode.maxFramerate(), r.maxFramerate);
    EXPECT_EQ(r.mode.maxWidth(), r.maxWidth);
  }
  // A default-constructed mode equals speed.
  EXPECT_EQ(QualityMode(), QualityMode::speed);
}

TEST(QualityMode, ByNameKnowsOnlyTheExactNames) {
  struct Case {
    std::optional<QString> name;
    QualityMode expected;
  };
  // Only the exact lowercase names match. Null, empty, differently cased, space-prefixed or
  // unknown names all give speed.
  const Case cases[] = {
      {QStringLiteral("speed"), QualityMode::speed},     {QStringLiteral("balanced"), QualityMode::balanced},
      {QStringLiteral("quality"), QualityMode::quality}, {QStringLiteral("saver"), QualityMode::saver},
      {std::nullopt, QualityMode::speed},                {QString(), QualityMode::speed},
      {QStringLiteral("Saver"), QualityMode::speed},     {QStringLiteral("SAVER"), QualityMode::speed},
      {QStringLiteral(" saver"), QualityMode::speed},    {QStringLiteral("turbo"), QualityMode::speed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name->toStdString() : "null");
    EXPECT_EQ(QualityMode::byName(c.name), c.expected);
  }
}

TEST(QualityMode, ScaleFactorForEachPresetAndCaptureWidth) {
  // Columns: capture widths; rows: presets.
  const int widths[] = {0, 640, 1280, 1920, 2560, 3024, 3840, 5120};
  struct Row {
    QualityMode mode;
    double scale[8];
  };
  // The factor is the capture width divided by the preset's cap, and never below 1. For speed,
  // capped at 1920: 3840 gives 2.0 and 3024 gives 1.575. Widths at or below the cap, and 0, give
  // 1.0. For saver, capped at 1280: 1920 gives 1.5.
  const Row rows[] = {
      {QualityMode::speed, {1.0, 1.0, 1.0, 1.0, 2560.0 / 1920, 1.575, 2.0, 5120.0 / 1920}},
      {QualityMode::balanced, {1.0, 1.0, 1.0, 1.0, 1.0, 3024.0 / 2560, 1.5, 2.0}},
      {QualityMode::quality, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
      {QualityMode::saver, {1.0, 1.0, 1.0, 1.5, 2.0, 3024.0 / 1280, 3.0, 4.0}},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(r.mode.name().toStdString() + " at " + std::to_string(widths[i]));
      // DOUBLE_EQ tolerates the rounding in fractions such as 2560.0 / 1920.
      EXPECT_DOUBLE_EQ(r.mode.scaleFor(widths[i]), r.scale[i]);
    }
  }
}

TEST(QualityMode, OnlyQualityGivesUpFrameRate) {
  for (QualityMode m : QualityMode::values()) {
    SCOPED_TRACE(m.name().toStdString());
    // Only quality answers "balanced". Every other preset answers "maintain-framerate".
    EXPECT_EQ(m.degradationPreference(),
              m == QualityMode::quality ? QStringLiteral("balanced") : QStringLiteral("maintain-framerate"));
  }
}

}  // namespace
}  // namespace kelo
