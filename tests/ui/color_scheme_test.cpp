// The scheme generator against values computed once with the reference
// implementation of the Material 3 colour algorithm (tonal-spot scheme, standard
// contrast), for the app's amber seed and seeds of other hues, a grey among them.

#include <gtest/gtest.h>

#include <QFile>

#include "base/json.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/material/hct.h"
#include "app/ui/material/hct_solver.h"
#include "app/ui/material/material_dynamic_colors.h"

namespace kelo {
namespace {

// Parses the reference file once, on first call, from the directory given at build time by
// KELO_UI_TEST_DATA; later calls return the same object. A missing file throws, which fails the
// test that asked, and because a static's initialiser that throws runs again on the next call,
// each later test fails the same way. The keys read below are schemes, contrast, hct and solver.
const Json& reference() {
  static const Json data = [] {
    QFile file(QStringLiteral(KELO_UI_TEST_DATA "/material_reference.json"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("material_reference.json is missing");
    return Json::parse(file.readAll().toStdString());
  }();
  return data;
}

// Reads a colour written as a hexadecimal string, a 0x prefix being accepted by stoul at base 16;
// text that is not hex makes stoul throw.
QRgb argbOf(const Json& text) { return static_cast<QRgb>(std::stoul(text.get<std::string>(), nullptr, 16)); }

using M = material::MaterialDynamicColors;

// Ties a role's name in the reference file to the ColorScheme field that holds it and to the
// MaterialDynamicColors accessor that computes it, so one table drives both the scheme test and
// the contrast test.
struct Role {
  const char* name;  // as the reference names it
  // Pointer to the field, read with .* on any scheme.
  QColor ColorScheme::*member;
  // Accessor returning the role's DynamicColor, evaluated later against a DynamicScheme.
  const material::DynamicColor& (*color)();
};

// Order does not matter, since each role is looked up by name; the reference's inverseOnSurface
// maps to the field onInverseSurface.
const Role kRoles[] = {
    {"primary", &ColorScheme::primary, &M::primary},
    {"onPrimary", &ColorScheme::onPrimary, &M::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer, &M::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer, &M::onPrimaryContainer},
    {"secondary", &ColorScheme::secondary, &M::secondary},
    {"onSecondary", &ColorScheme::onSecondary, &M::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer, &M::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer, &M::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary, &M::tertiary},
    {"onTertiary", &ColorScheme::onTertiary, &M::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer, &M::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer, &M::onTertiaryContainer},
    {"error", &ColorScheme::error, &M::error},
    {"onError", &ColorScheme::onError, &M::onError},
    {"errorContainer", &ColorScheme::errorContainer, &M::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer, &M::onErrorContainer},
    {"surface", &ColorScheme::surface, &M::surface},
    {"onSurface", &ColorScheme::onSurface, &M::onSurface},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, &M::onSurfaceVariant},
    {"surfaceVariant", &ColorScheme::surfaceVariant, &M::surfaceVariant},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest, &M::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow, &M::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer, &M::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh, &M::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, &M::surfaceContainerHighest},
    {"inverseSurface", &ColorScheme::inverseSurface, &M::inverseSurface},
    {"inverseOnSurface", &ColorScheme::onInverseSurface, &M::inverseOnSurface},
    {"inversePrimary", &ColorScheme::inversePrimary, &M::inversePrimary},
    {"outline", &ColorScheme::outline, &M::outline},
    {"outlineVariant", &ColorScheme::outlineVariant, &M::outlineVariant},
    {"shadow", &ColorScheme::shadow, &M::shadow},
    {"scrim", &ColorScheme::scrim, &M::scrim},
    {"surfaceDim", &ColorScheme::surfaceDim, &M::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright, &M::surfaceBright},
    {"surfaceTint", &ColorScheme::surfaceTint, &M::surfaceTint},
    {"primaryFixed", &ColorScheme::primaryFixed, &M::primaryFixed},
    {"primaryFixedDim", &ColorScheme::primaryFixedDim, &M::primaryFixedDim},
    {"onPrimaryFixed", &ColorScheme::onPrimaryFixed, &M::onPrimaryFixed},
    {"onPrimaryFixedVariant", &ColorScheme::onPrimaryFixedVariant, &M::onPrimaryFixedVariant},
    {"secondaryFixed", &ColorScheme::secondaryFixed, &M::secondaryFixed},
    {"secondaryFixedDim", &ColorScheme::secondaryFixedDim, &M::secondaryFixedDim},
    {"onSecondaryFixed", &ColorScheme::onSecondaryFixed, &M::onSecondaryFixed},
    {"onSecondaryFixedVariant", &ColorScheme::onSecondaryFixedVariant, &M::onSecondaryFixedVariant},
    {"tertiaryFixed", &ColorScheme::tertiaryFixed, &M::tertiaryFixed},
    {"tertiaryFixedDim", &ColorScheme::tertiaryFixedDim, &M::tertiaryFixedDim},
    {"onTertiaryFixed", &ColorScheme::onTertiaryFixed, &M::onTertiaryFixed},
    {"onTertiaryFixedVariant", &ColorScheme::onTertiaryFixedVariant, &M::onTertiaryFixedVariant},
};

std::string hex(QRgb argb) {
  // Eight zero-padded upper-case hex digits after 0x; comparing these strings instead of QRgb
  // values makes a failure print readable colours.
  return "0x" + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

TEST(ColorScheme, EveryRoleMatchesTheReferenceForEachSeedAndBrightness) {
  // Each row holds a seed, a brightness ("dark", anything else read as light) and every role; at
  // least 12 rows are required.
  const Json& schemes = reference().at("schemes");
  ASSERT_GE(schemes.size(), 12u);
  for (const Json& row : schemes) {
    const QRgb seed = argbOf(row.at("seed"));
    const Brightness brightness = row.at("brightness") == "dark" ? Brightness::dark : Brightness::light;
    const ColorScheme scheme = ColorScheme::fromSeed(seed, brightness);
    EXPECT_EQ(scheme.brightness, brightness);
    const Json& roles = row.at("roles");
    // Each row must list exactly as many roles as kRoles, so a role added on one side alone fails
    // here.
    ASSERT_EQ(roles.size(), std::size(kRoles));
    for (const Role& role : kRoles) {
      const QRgb expected = argbOf(roles.at(role.name));
      // rgba() keeps the alpha byte, so alpha must match the reference too.
      const QRgb actual = (scheme.*role.member).rgba();
      EXPECT_EQ(hex(actual), hex(expected))
          << "seed " << hex(seed) << ' ' << row.at("brightness").get<std::string>() << ' ' << role.name;
    }
  }
}

TEST(DynamicScheme, ContrastLevelsMoveTheRolesAsTheReferenceDoes) {
  // Reduced, medium and high contrast push roles apart from their backgrounds
  // and from their paired containers, which standard contrast rarely needs.
  const Json& rows = reference().at("contrast");
  // At least 12 rows, each adding a contrast level read as a double.
  ASSERT_GE(rows.size(), 12u);
  for (const Json& row : rows) {
    const QRgb seed = argbOf(row.at("seed"));
    const bool dark = row.at("brightness") == "dark";
    const double level = row.at("contrastLevel");
    // Built straight from the seed's HCT through tonalSpot, skipping ColorScheme, so the level can
    // be passed in.
    const material::DynamicScheme scheme =
        material::DynamicScheme::tonalSpot(material::Hct::fromArgb(seed), dark, level);
    for (const Role& role : kRoles) {
      // role.color() gives the DynamicColor, whose getArgb evaluates it against this scheme.
      EXPECT_EQ(hex(role.color().getArgb(scheme)), hex(argbOf(row.at("roles").at(role.name))))
          << "seed " << hex(seed) << (dark ? " dark" : " light") << " contrast " << level << ' ' << role.name;
    }
  }
}

TEST(ColorScheme, TheAppSeedGivesTheAmberScheme) {
  // Spot values a reader can check by eye: a brown-amber primary in light, a
  // light amber in dark, and the fixed red error roles.
  const ColorScheme light = ColorScheme::fromSeed(KeloTheme::kSeed, Brightness::light);
  const ColorScheme dark = ColorScheme::fromSeed(KeloTheme::kSeed, Brightness::dark);
  EXPECT_EQ(light.primary, QColor(0x78, 0x59, 0x0c));
  EXPECT_EQ(light.error, QColor(0xba, 0x1a, 0x1a));
  EXPECT_EQ(dark.primary, QColor(0xea, 0xc1, 0x6c));
  EXPECT_EQ(dark.errorContainer, QColor(0x93, 0x00, 0x0a));
}

TEST(ColorScheme, SeedAlphaIsIgnored) {
  // Two seeds differing only in their alpha byte, 0xff against 0x00, must give equal colours for
  // every role.
  const ColorScheme opaque = ColorScheme::fromSeed(0xff0061a4, Brightness::light);
  const ColorScheme clear = ColorScheme::fromSeed(0x000061a4, Brightness::light);
  for (const Role& role : kRoles) EXPECT_EQ(opaque.*role.member, clear.*role.member) << role.name;
}

TEST(Hct, HueChromaAndToneOfColoursMatchTheReference) {
  for (const Json& row : reference().at("hct")) {
    // Each row's ARGB must convert to hue, chroma and tone within 1e-9 of the reference, and
    // convert back to exactly the same ARGB.
    const material::Hct hct = material::Hct::fromArgb(argbOf(row.at("argb")));
    const std::string what = row.at("argb").get<std::string>();
    EXPECT_NEAR(hct.hue(), row.at("hue").get<double>(), 1e-9) << what;
    EXPECT_NEAR(hct.chroma(), row.at("chroma").get<double>(), 1e-9) << what;
    EXPECT_NEAR(hct.tone(), row.at("tone").get<double>(), 1e-9) << what;
    EXPECT_EQ(hct.toArgb(), argbOf(row.at("argb"))) << what;
  }
}

TEST(HctSolver, ColoursInAndBeyondTheGamutMatchTheReference) {
  // Chroma 150 lies outside sRGB at every hue and tone, so those rows go through
  // the gamut-boundary search rather than the direct solution.
  const Json& rows = reference().at("solver");
  ASSERT_GE(rows.size(), 100u);
  for (const Json& row : rows) {
    // Each row is an array of hue, chroma, tone and the expected ARGB; at least 100 rows are
    // required, and each must solve to exactly the expected colour.
    const double hue = row.at(0), chroma = row.at(1), tone = row.at(2);
    EXPECT_EQ(hex(material::HctSolver::solveToArgb(hue, chroma, tone)), hex(argbOf(row.at(3))))
        << "hue " << hue << " chroma " << chroma << " tone " << tone;
  }
}

TEST(HctSolver, ToneOfTheResultIsTheToneAskedFor) {
  // Hue and chroma may give way at the gamut's edge; the tone never does (within
  // the rounding to 8-bit components).
  for (double tone : {10.0, 35.0, 60.0, 90.0}) {
    // Four tones times eight hues, 0 to 315 in steps of 45, all asked for at chroma 200.
    for (double hue = 0; hue < 360; hue += 45) {
      const material::Hct hct = material::Hct::from(hue, 200.0, tone);
      EXPECT_NEAR(hct.tone(), tone, 0.5) << "hue " << hue;
    }
  }
}

}  // namespace
}  // namespace kelo
