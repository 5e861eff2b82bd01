/*
 * Tests the theme module: how device IDs are split into groups and filtered to ASCII digits, and
 * how KELO_THEME overrides the system's light or dark choice. It checks that both themes come from
 * one seed colour, and that an applied theme really paints a field, a card and the window in their
 * scheme colours. PinnedTheme sets the variable for one scope and puts back what was there. Tests
 * that apply a theme to the running application clear its style sheet and palette at the end so
 * later tests start from defaults.
 */
#include "app/ui/kelo_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kelo {
namespace {

// Groups of three are counted from the left and the last group may be short: "1234567" gives "123
// 456 7". Exact multiples get no trailing space and empty stays empty.
TEST(FormatId, GroupsOfThree) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"123456789", "123 456 789"}, {"1234", "123 4"}, {"12", "12"}, {"", ""}, {"123", "123"}, {"1234567", "123 456 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatId(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(IdDigits, KeepsOnlyDecimalDigits) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"123 456 789", "123456789"}, {" 12-34.5\t6 ", "123456"}, {"abc", ""}, {"", ""},
      // Digits of other scripts are not device ID digits.
      {"١٢٣ 456", "456"}, {"1２3", "13"},
  };
  for (const auto& c : cases) EXPECT_EQ(idDigits(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Sets KELO_THEME for one test and restores what was there.
class PinnedTheme {
 public:
  // had_ is kept apart from old_ because qgetenv returns an empty value both for an unset variable
  // and for one set to empty.
  explicit PinnedTheme(const char* value) : had_(qEnvironmentVariableIsSet("KELO_THEME")), old_(qgetenv("KELO_THEME")) {
    qputenv("KELO_THEME", value);
  }
  // Puts back the earlier value, or removes the variable if it was unset before.
  ~PinnedTheme() {
    if (had_)
      qputenv("KELO_THEME", old_);
    else
      qunsetenv("KELO_THEME");
  }

 private:
  bool had_;
  QByteArray old_;
};

TEST(KeloTheme, PinnedAppearancePicksTheTheme) {
  {
    PinnedTheme pin("dark");
    EXPECT_TRUE(KeloTheme::systemPrefersDark());
    // Comparing addresses checks that forSystem() returns the same shared theme object, not an
    // equal copy.
    EXPECT_EQ(&KeloTheme::forSystem(), &KeloTheme::dark());
  }
  {
    PinnedTheme pin("light");
    EXPECT_FALSE(KeloTheme::systemPrefersDark());
    EXPECT_EQ(&KeloTheme::forSystem(), &KeloTheme::light());
  }
}

TEST(KeloTheme, LightAndDarkShareTheSeedAndDifferInBrightness) {
  const KeloTheme& light = KeloTheme::light();
  const KeloTheme& dark = KeloTheme::dark();
  EXPECT_EQ(light.brightness(), Brightness::light);
  EXPECT_EQ(dark.brightness(), Brightness::dark);
  // Only the primary role is compared against a scheme rebuilt from kSeed for each brightness.
  EXPECT_EQ(light.colors().primary, ColorScheme::fromSeed(KeloTheme::kSeed, Brightness::light).primary);
  EXPECT_EQ(dark.colors().primary, ColorScheme::fromSeed(KeloTheme::kSeed, Brightness::dark).primary);

  const QPalette lp = light.palette();
  const QPalette dp = dark.palette();
  EXPECT_NE(lp, dp);
  // A light window under dark text, and the reverse.
  EXPECT_GT(lp.color(QPalette::Window).lightness(), lp.color(QPalette::WindowText).lightness());
  EXPECT_LT(dp.color(QPalette::Window).lightness(), dp.color(QPalette::WindowText).lightness());
  EXPECT_NE(light.styleSheet(), dark.styleSheet());
}

TEST(KeloTheme, StyleSheetDrawsFieldsAndCardsFromTheScheme) {
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    const QString css = theme->styleSheet();
    const ColorScheme& c = theme->colors();
    // Both themes must contain the fixed 12px radius. The 16px rule must carry the scheme's own
    // outlineVariant colour by its name.
    EXPECT_TRUE(css.contains(QStringLiteral("border-radius: 12px")));
    EXPECT_TRUE(css.contains(QStringLiteral("border: 1px solid %1; border-radius: 16px").arg(c.outlineVariant.name())))
        << css.toStdString();
    EXPECT_TRUE(css.contains(c.outline.name()));
  }
}

TEST(KeloTheme, CurrentIsTheThemeLastApplied) {
  // qobject_cast makes the test fail cleanly if the runner created only a QCoreApplication.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // Dark is applied again after light, so current() must follow each change and not only the
  // first.
  for (const KeloTheme* theme : {&KeloTheme::dark(), &KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*app);
    EXPECT_EQ(&KeloTheme::current(), theme);
  }
  // Ends on light with the style sheet and palette cleared, so the application state does not leak
  // into later tests.
  KeloTheme::light().applyTo(*app);
  app->setStyleSheet(QString());
  app->setPalette(QPalette());
}

// Qt drops a style sheet it cannot parse with only a warning; drawing a field and
// a card shows that the rules really take hold.
TEST(KeloTheme, AppliedThemeDrawsFieldsAndCardsInTheirRoles) {
  // Static so that the captureless lambda, which converts to the QtMessageHandler function
  // pointer, can reach it.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*app);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit();
    auto* card = new QFrame();
    // This property marks the frame as a card for the theme's style sheet.
    card->setProperty("card", true);
    card->setFixedHeight(60);
    layout->addWidget(field);
    layout->addWidget(card);
    window.resize(300, 200);
    // Polishing applies the style sheet before the grab, so the image shows the themed colours.
    window.ensurePolished();
    const QImage image = window.grab().toImage();
    const ColorScheme& c = theme->colors();
    EXPECT_EQ(image.pixelColor(field->geometry().center()), c.surfaceContainerHighest);
    EXPECT_EQ(image.pixelColor(card->geometry().center()), c.surfaceContainerLow);
    // Pixel (2,2) lies in the layout margin outside both widgets, so it shows the window's own
    // surface colour.
    EXPECT_EQ(image.pixelColor(2, 2), c.surface);
  }
  app->setStyleSheet(QString());
  app->setPalette(QPalette());
  qInstallMessageHandler(previous);
  // Any captured warning that mentions style fails the test, because a sheet Qt could not parse
  // would only warn.
  for (const QString& w : warnings)
    EXPECT_FALSE(w.contains(QStringLiteral("style"), Qt::CaseInsensitive)) << w.toStdString();
}

}  // namespace
}  // namespace kelo
