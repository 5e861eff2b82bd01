// What the program takes from the desktop's portal: its light or dark
// appearance, followed while the program runs, and its own file chooser (Qt's
// dialog, in Turkish, where there is none).
#include <cmath>

#include <QApplication>
#include <QHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/ui/appearance_follower.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/my_id_card.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/file_picker.h"
#include "base/async.h"
#include "tests/support/program_environment.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/fake_portal.h"
#include "tests/ui/widget_fixture.h"

namespace kelo::test {
namespace {

// Sets an environment variable for one test and restores what was there.
class ScopedEnv {
 public:
  // had_ tells an unset variable from one set to an empty value, which qgetenv alone cannot, so
  // the destructor can either restore or unset.
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  // Only the pointer is kept; callers pass string literals, which outlive the object.
  const char* name_;
  bool had_;
  QByteArray old_;
};

// WCAG's contrast between the face of a widget as drawn (its most common
// colour) and the colour that stands out most from it (its label).
double labelContrast(QWidget* widget) {
  // RGB32 gives every pixel the same alpha, so equal colours compare equal as QRgb keys.
  const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto luminance = [](QRgb rgb) {
    const auto channel = [](int v) {
      const double c = v / 255.0;
      // sRGB to linear light, as the WCAG relative luminance defines it.
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
  };
  QHash<QRgb, int> counts;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
  // The most frequent colour is taken as the face; on a tie the one met first in the hash's order
  // wins.
  QRgb face = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      face = it.key();
    }
  const double lf = luminance(face);
  // Starts at 1.0, the ratio of a colour with itself, which is what a single-colour image gives.
  double best = 1.0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    const double l = luminance(it.key());
    // Example: white on black gives (1.0 + 0.05) / (0.0 + 0.05) = 21, the largest ratio possible.
    best = std::max(best, (std::max(l, lf) + 0.05) / (std::min(l, lf) + 0.05));
  }
  return best;
}

// The private session bus the test program set up; each FakePortal registers on it.
QString busAddress() { return ProgramEnvironment::keyring()->address(); }

class PortalTest : public WindowTest {
 protected:
  void SetUp() override {
    // An inherited KELO_THEME would pin the appearance and the follower would not follow.
    qunsetenv("KELO_THEME");
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    // The theme applied to qApp outlives the test, so light is put back for the tests that follow.
    KeloTheme::light().applyTo(*qApp);
  }
};

TEST_F(PortalTest, TheDesktopsAppearanceIsFollowedWhileTheProgramRuns) {
  FakePortal portal(busAddress());
  ASSERT_TRUE(portal.ok());
  // By the steps table below, 1 is dark, 2 is light and 0 means no preference, which counts as
  // light.
  portal.setColorScheme(1);
  // forSystem reads the portal's scheme when called, before any follower exists.
  EXPECT_EQ(&KeloTheme::forSystem(), &KeloTheme::dark()) << "read at start";
  KeloTheme::forSystem().applyTo(*qApp);

  AppearanceFollower follower;
  ASSERT_TRUE(follower.isFollowing());
  auto* button = new Button(Button::Style::filled, QStringLiteral("Bağlan"));
  window->layout()->addWidget(button);
  button->show();
  // The ID card keeps a colour of its own for the ID.
  auto* card = new MyIdCard(nullptr);
  window->layout()->addWidget(card);
  card->show();

  const struct {
    const char* name;
    uint scheme;
    Brightness expected;
  } steps[] = {
      {"to light", 2, Brightness::light},
      {"to dark", 1, Brightness::dark},
      {"no preference: the default light", 0, Brightness::light},
      {"dark again", 1, Brightness::dark},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    portal.changeColorScheme(step.scheme);
    const KeloTheme& want = step.expected == Brightness::dark ? KeloTheme::dark() : KeloTheme::light();
    // Changes come as bus signals, so the test waits for the theme to switch.
    ASSERT_TRUE(waitUntil([&] { return KeloTheme::current().brightness() == step.expected; }));
    EXPECT_EQ(qApp->palette().color(QPalette::Window), want.colors().surface);
    EXPECT_EQ(button->palette().color(QPalette::Window), want.colors().surface) << "the widgets on screen follow";
    EXPECT_EQ(card->idLabel()->palette().color(QPalette::WindowText), want.colors().onPrimaryContainer)
        << "a colour a widget keeps follows too";
    // A filled button paints itself in the primary colour of the look now applied.
    const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int primary = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) primary += shot.pixelColor(x, y) == want.colors().primary;
    EXPECT_GT(primary, shot.width() * shot.height() / 4) << "drawn in the new look";
  }

  // Another setting of the same name in another namespace changes nothing.
  portal.changeOtherSetting();
  portal.changeColorScheme(2);
  // The follower still switches to light after the unrelated signal.
  ASSERT_TRUE(waitUntil([&] { return KeloTheme::current().brightness() == Brightness::light; }));
}

TEST_F(PortalTest, APinnedAppearanceIsNotFollowed) {
  FakePortal portal(busAddress());
  ASSERT_TRUE(portal.ok());
  // A follower that is not pinned hears the change; the pinned one does nothing.
  AppearanceFollower witness;
  ASSERT_TRUE(witness.isFollowing());
  ScopedEnv pin("KELO_THEME", "light");
  // Constructed while KELO_THEME is light, so it does not follow.
  AppearanceFollower pinned;
  EXPECT_FALSE(pinned.isFollowing());
  int pinnedApplied = 0;
  bool heard = false;
  QObject::connect(&pinned, &AppearanceFollower::applied, &pinned, [&pinnedApplied] { ++pinnedApplied; });
  QObject::connect(&witness, &AppearanceFollower::applied, &witness, [&heard] { heard = true; });
  portal.changeColorScheme(1);
  // Once the witness has applied the change, the signal has had its chance to reach the pinned
  // follower as well.
  ASSERT_TRUE(waitUntil([&] { return heard; }));
  EXPECT_EQ(pinnedApplied, 0);
  // While the pin is set, forSystem gives light even though the desktop now asks for dark.
  EXPECT_EQ(&KeloTheme::forSystem(), &KeloTheme::light());
}

TEST_F(PortalTest, TheDesktopsFileChooserPicksWhereThereIsOne) {
  FakePortal portal(busAddress());
  ASSERT_TRUE(portal.ok());
  const struct {
    const char* name;
    FakePortal::Choice choice;
    QStringList expected;
  } cases[] = {
      {"two files", {{QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/ç.png")}, false},
       {QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/ç.png")}},
      {"cancelled", {{}, true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal.setChoice(c.choice);
    const int before = portal.openFileCalls();
    // runTask drives the coroutine to its end, so the chosen files or an empty list come back
    // here.
    const QStringList chosen = runTask(pickFiles(field, QStringLiteral("Karşı tarafa gönder")));
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(portal.openFileCalls(), before + 1);
    EXPECT_FALSE(window->findChild<QFileDialog*>()) << "Qt's dialog stays away";
    const std::optional<FakePortal::OpenFileCall> call = portal.lastOpenFile();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->title, QStringLiteral("Karşı tarafa gönder"));
    EXPECT_EQ(call->options.value(QStringLiteral("multiple")).toBool(), true);
    // The portal takes the folder as bytes ending in a NUL, so the expected value carries one.
    EXPECT_EQ(call->options.value(QStringLiteral("current_folder")).toByteArray(),
              QFile::encodeName(pickerStartFolder()) + '\0');
  }
}

TEST_F(PortalTest, WithoutAPortalQtsDialogSpeaksTurkishAndStartsInTheDownloads) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
  ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
  // HOME is a new empty directory, so there is no Downloads folder yet and the picker starts in
  // home.
  EXPECT_EQ(pickerStartFolder(), home.path()) << "no downloads folder: home";
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
  EXPECT_EQ(pickerStartFolder(), home.filePath(QStringLiteral("Downloads")));

  std::optional<QStringList> chosen;
  // The window and the output go in as parameters, not captures, so they live in the coroutine
  // frame after the lambda itself is gone.
  spawn([](QWidget* over, std::optional<QStringList>* out) -> QCoro::Task<> {
    *out = co_await pickFiles(over, QStringLiteral("Gönderilecek dosyalar"));
  }(field, &chosen), QStringLiteral("picking"));
  QFileDialog* dialog = nullptr;
  // No FakePortal exists in this test, so pickFiles falls back to Qt's dialog; the test waits
  // until it appears.
  ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<QFileDialog*>()) && dialog->isVisible(); }));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Gönderilecek dosyalar"));
  EXPECT_EQ(QDir(dialog->directory()).absolutePath(), home.filePath(QStringLiteral("Downloads")));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  // Qt's own texts are in Turkish.
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  ASSERT_TRUE(buttons);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  ASSERT_TRUE(cancel);
  // Mnemonic ampersands are removed; the test only checks that the text is not the English one.
  EXPECT_NE(cancel->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
  // lookInLabel is the object name of the label in Qt's own file dialog.
  auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_TRUE(lookIn);
  EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
  // The disabled "Open" is drawn in the theme: its label stands out from its face.
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->isEnabled());
  // 3.0 is the WCAG minimum contrast for user interface parts.
  EXPECT_GE(labelContrast(open), 3.0) << "the label of the disabled button is readable";

  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
  // Rejecting the dialog gives an empty list, the same result as a cancel through the portal.
  EXPECT_TRUE(chosen->isEmpty());
}

}  // namespace
}  // namespace kelo::test
