// The sheets and the chat panel as a user sees them, drawn in the light and the
// dark theme: their surfaces take the theme's colours, every control has a name,
// and with KELO_UI_SNAPSHOT_DIR set the pictures are written there for a person
// to look at (scripts/screenshots).
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include "app/core/account/account.h"
#include "app/core/session/chat_log.h"
#include "app/core/identity/credential_store.h"
#include "app/core/identity/identity.h"
#include "app/platform/input_channel.h"
#include "app/ui/account_sheet.h"
#include "app/ui/chat_panel.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/switch.h"
#include "base/prefs.h"
#include "engine/method_channel.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/test_tls.h"
#include "tests/support/program_environment.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;
using Reply = test::ScriptedHttpsServer::Reply;

// Saves only when KELO_UI_SNAPSHOT_DIR is non-empty, creating the folder first; a failed save
// fails the test.
void save(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(QDir(dir).filePath(name)));
}

// A window of a laptop's size in one theme, with the stores and the host
// program's answers that the sheets read.
class SheetsGallery : public ::testing::TestWithParam<Brightness> {
 protected:
  QTemporaryDir dir;
  // hostProgram answers method calls on this messenger's "kelo/input" channel. SetUp points the
  // application's InputChannel at the same messenger, so calls from the sheets reach the handler
  // set there.
  engine::Messenger messenger;
  engine::MethodChannel hostProgram{&messenger, "kelo/input"};
  std::unique_ptr<QWidget> window;
  QString look;

  void SetUp() override {
    // The theme that matches the test's parameter is applied to the whole application before the
    // window is made.
    const KeloTheme& theme = GetParam() == Brightness::dark ? KeloTheme::dark() : KeloTheme::light();
    theme.applyTo(*qApp);
    look = GetParam() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    ASSERT_TRUE(dir.isValid());
    // Preferences go to a file in the temporary directory, so each test starts with none stored by
    // earlier tests.
    Prefs::useFile(dir.filePath(QStringLiteral("prefs.ini")));
    InputChannel::process().setMessenger(&messenger);
    // Every method call gets success(true), whatever its name or arguments.
    hostProgram.setMethodCallHandler(
        [](const engine::MethodCall&, engine::MethodResult result) { result.success(engine::Value(true)); });
    window = std::make_unique<QWidget>();
    // The narrow-window check later shrinks this to 360 px wide and then sets it back to 900.
    window->resize(900, 720);
    window->show();
    // Makes the window active so that focus can land in it, which the chat test waits for.
    QApplication::setActiveWindow(window.get());
  }
  void TearDown() override {
    // The window is destroyed first, while the messenger and prefs are still attached. Then both
    // are detached, and the light theme comes back for the next test.
    window.reset();
    InputChannel::process().setMessenger(nullptr);
    Prefs::useFile({});
    KeloTheme::light().applyTo(*qApp);
  }

  // Reads KeloTheme::current(), the theme that SetUp applied.
  const ColorScheme& colors() const { return KeloTheme::current().colors(); }
  // Pending layout and paint events are processed before the grab. Files are named like
  // "host-settings-dark.png".
  QImage shoot(const QString& name) {
    QApplication::processEvents();
    QImage shot = window->grab().toImage();
    save(shot, QStringLiteral("%1-%2.png").arg(name, look));
    return shot;
  }
  // Waits for a sheet to stand at the bottom of the window.
  BottomSheet* risen() {
    BottomSheet* sheet = nullptr;
    // Polls until the topmost open layer is a BottomSheet whose panel ends on the window's last
    // row, for example y = 719 in a 720 px window. If the wait runs out, the sheet last seen is
    // returned, which may still be moving, or null.
    waitUntil([&] {
      const QList<ModalLayer*> layers = ModalLayer::openLayers(window.get());
      sheet = layers.isEmpty() ? nullptr : qobject_cast<BottomSheet*>(layers.last());
      return sheet && sheet->panel()->geometry().bottom() == window->height() - 1;
    });
    return sheet;
  }

  // dismiss starts the close, and runTask then runs the task open gave to its end before the test
  // goes on.
  void close(BottomSheet* sheet, QCoro::Task<> closed) {
    sheet->dismiss();
    runTask(std::move(closed));
  }
};

TEST_P(SheetsGallery, HostSettings) {
  // Empty first: no password, no devices.
  {
    // The task returned by open is kept and run to its end in close() after dismiss.
    auto closed = HostSettingsSheet::open(window.get(), QStringLiteral("123456789"), InputServices::channel());
    BottomSheet* sheet = risen();
    ASSERT_NE(sheet, nullptr);
    auto* s = qobject_cast<HostSettingsSheet*>(sheet->content());
    // Waits until autostart() reports true, so the switch is drawn in that state for the picture
    // and the colour check.
    ASSERT_TRUE(waitUntil([&] { return s->autostart(); }));
    const QImage shot = shoot(QStringLiteral("host-settings-empty"));
    const QRect panel = sheet->panel()->geometry();
    // A point 8 px right of and 40 px below the panel's top-left corner is on the sheet's surface.
    EXPECT_EQ(shot.pixelColor(panel.left() + 8, panel.top() + 40), colors().surfaceContainerLow);
    Switch* sw = s->autostartSwitch();
    // Samples 18 px left of the switch's centre at half its height for the primary colour.
    EXPECT_EQ(shot.pixelColor(sw->mapTo(window.get(), QPoint(sw->width() / 2 - 18, sw->height() / 2))), colors().primary);
    test::expectNamedControls(sheet);
    close(sheet, std::move(closed));
  }

  // A password and two trusted devices are stored before the sheet opens again, so it now shows
  // the filled state.
  runTask(Identity::setUnattendedPassword(QStringLiteral("123456789"), QStringLiteral("parola123")));
  runTask(Identity::trust(QStringLiteral("k1"), QStringLiteral("Ayşe'nin dizüstü bilgisayarı")));
  runTask(Identity::trust(QStringLiteral("k2"), QStringLiteral("Ofis-PC")));
  auto closed = HostSettingsSheet::open(window.get(), QStringLiteral("123456789"), InputServices::channel());
  BottomSheet* sheet = risen();
  ASSERT_NE(sheet, nullptr);
  auto* s = qobject_cast<HostSettingsSheet*>(sheet->content());
  ASSERT_TRUE(waitUntil([&] { return s->deviceItems().size() == 2; }));
  // Waits for the sheet to settle at the bottom again once the two device rows are in.
  ASSERT_TRUE(waitUntil([&] { return risen() != nullptr; }));
  shoot(QStringLiteral("host-settings"));
  test::expectNamedControls(sheet);

  // On a narrow window the password's buttons wrap under each other, still inside the sheet.
  window->resize(360, 720);
  // After shrinking to 360 px wide, the sheet must settle at the bottom again before the narrow
  // picture is taken.
  ASSERT_TRUE(waitUntil([&] { return risen() != nullptr; }));
  shoot(QStringLiteral("host-settings-narrow"));
  const QRect panel = sheet->panel()->geometry();
  // Each password button's rectangle, mapped into window coordinates, must lie fully inside the
  // panel; a failure prints the button's accessible name.
  for (QWidget* b : {static_cast<QWidget*>(s->removePasswordButton()), static_cast<QWidget*>(s->passwordButton())})
    EXPECT_TRUE(panel.contains(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size()))) << b->accessibleName().toStdString();
  // Back to 900 px before the password dialog is opened.
  window->resize(900, 720);

  QTest::mouseClick(s->passwordButton(), Qt::LeftButton);
  Dialog* d = test::topLayer<Dialog>(window.get());
  ASSERT_NE(d, nullptr);
  // "gizli" has five characters, so the field must show exactly five U+2022 bullets.
  test::typeText(d->findChild<QLineEdit*>(), QStringLiteral("gizli"));
  const QImage shot = shoot(QStringLiteral("host-password"));
  EXPECT_EQ(d->findChild<QLineEdit*>()->displayText(), QString(5, QChar(0x2022))) << "hidden as •";
  // A point 40 px right of and 4 px below the dialog panel's top-left corner must be
  // surfaceContainerHigh.
  EXPECT_EQ(shot.pixelColor(d->panel()->geometry().topLeft() + QPoint(40, 4)), colors().surfaceContainerHigh);
  test::expectNamedControls(d);
  d->dismiss();
  // The dialog is dismissed before the sheet, so the sheet is the top layer again when it closes.
  close(sheet, std::move(closed));
}

TEST_P(SheetsGallery, Account) {
  // The handler reads poll by reference, so assigning to it later switches every following poll
  // answer from pending to signed in.
  QByteArray poll = R"({"status":"pending"})";
  test::ScriptedHttpsServer server(test::ProgramEnvironment::tls()->certFile(), test::ProgramEnvironment::tls()->keyFile());
  // Any stored token is removed first so the sheet opens signed out.
  runTask(CredentialStore::remove(QStringLiteral("acct.token")));
  // Requests are told apart by their body text: device_start gets a code and a URL, device_poll
  // gets the current poll, and anything else gets an empty object.
  server.setHandler([&](const test::ScriptedHttpsServer::Request& req) -> std::optional<Reply> {
    if (req.body.contains("device_start")) return Reply{200, R"({"code":"C","url":"https://kelo.example/d"})"};
    if (req.body.contains("device_poll")) return Reply{200, poll};
    return Reply{200, "{}"};
  });
  Account::Options o;
  o.url = QUrl(server.url(QStringLiteral("/api.php")));
  // Waits between polls shrink to 5 ms, and openUrl does nothing, so signing in moves on quickly
  // and nothing is opened.
  o.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_await QCoro::sleepFor(5ms); };
  o.openUrl = [](const QUrl&) {};
  Account account(o);

  auto closed = AccountSheet::open(window.get(), account);
  BottomSheet* sheet = risen();
  ASSERT_NE(sheet, nullptr);
  auto* s = qobject_cast<AccountSheet*>(sheet->content());
  QImage shot = shoot(QStringLiteral("account-signed-out"));
  Button* signIn = s->signInButton();
  EXPECT_EQ(shot.pixelColor(signIn->mapTo(window.get(), QPoint(6, signIn->height() / 2))), colors().primary);
  test::expectNamedControls(sheet);

  QTest::mouseClick(signIn, Qt::LeftButton);
  // Waits until the cancel button is visible before the signing-in picture.
  ASSERT_TRUE(waitUntil([&] { return s->cancelButton()->isVisible(); }));
  ASSERT_NE(risen(), nullptr);
  shoot(QStringLiteral("account-signing-in"));

  // Once a poll returns status ok with a token and a user, the sheet must show the user item.
  poll = R"({"status":"ok","token":"t","user":{"name":"çağla yılmaz","email":"cagla@example.com"}})";
  ASSERT_TRUE(waitUntil([&] { return s->userItem()->isVisible(); }));
  ASSERT_NE(risen(), nullptr);
  shot = shoot(QStringLiteral("account-signed-in"));
  QWidget* avatar = s->avatar();
  // Samples the avatar 6 px in from its left edge at half its height.
  EXPECT_EQ(shot.pixelColor(avatar->mapTo(window.get(), QPoint(6, avatar->height() / 2))), colors().primaryContainer);
  test::expectNamedControls(sheet);

  QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
  Dialog* d = test::topLayer<Dialog>(window.get());
  ASSERT_NE(d, nullptr);
  shoot(QStringLiteral("account-delete"));
  d->dismiss();
  close(sheet, std::move(closed));
  // cancelLogin is called before account goes out of scope at the end of the test.
  account.cancelLogin();
}

TEST_P(SheetsGallery, Chat) {
  ChatLog log;
  const QStringList lines = {
      QStringLiteral("Merhaba, ekranını görebiliyorum."),
      QStringLiteral("Harika! Yazıcı ayarlarını açabilir misin?"),
      QStringLiteral("Açtım. Sol üstteki menüden \"Yazıcılar ve tarayıcılar\"a gir, sonra listede yazıcını seç."),
      QStringLiteral("Tamam 👍"),
      QStringLiteral("Bir de https://kelo.example/yardim/yazici-surucusu-kurulumu-adim-adim sayfasına bak."),
  };
  // Odd lines are made with true and even lines with false. The checks below expect bubble 1 to be
  // primaryContainer and bubble 0 surfaceContainerHighest.
  for (int i = 0; i < lines.size(); ++i) log.add(ChatMsg(lines[i], i % 2 == 1));

  // The host's chat in a sheet, 0.6 of the window's height.
  auto* panel = new ChatPanel(&log, [&log](const QString& text) { log.add(ChatMsg(text, true)); });
  // The panel's send callback appends the text to the same log with true. QPointer turns null if
  // the sheet deletes itself.
  QPointer<BottomSheet> sheet = new BottomSheet(window.get(), panel);
  // In the 720 px window this is 0.6 × 720 = 432 px.
  sheet->setHeightFraction(0.6);
  auto closed = sheet->open();
  ASSERT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == window->height() - 1; }));
  // Typing waits until the chat input holds focus after the sheet opens.
  ASSERT_TRUE(waitUntil([&] { return panel->input()->hasFocus(); }));
  test::typeText(panel->input(), QStringLiteral("Şimdi deniyorum"));
  const QImage shot = shoot(QStringLiteral("chat-sheet"));
  const QList<QWidget*> bubbles = panel->bubbles();
  ASSERT_EQ(bubbles.size(), 5);
  // Bubble 1 is sampled 4 px in from its right edge and bubble 0 4 px in from its left edge, each
  // at half height.
  EXPECT_EQ(shot.pixelColor(bubbles[1]->mapTo(window.get(), QPoint(bubbles[1]->width() - 4, bubbles[1]->height() / 2))),
            colors().primaryContainer);
  EXPECT_EQ(shot.pixelColor(bubbles[0]->mapTo(window.get(), QPoint(4, bubbles[0]->height() / 2))),
            colors().surfaceContainerHighest);
  test::expectNamedControls(sheet);
  sheet->dismiss();
  runTask(std::move(closed));

  // The viewer's side panel, with its close button, and a new message at the end.
  auto* side = new ChatPanel(&log, [](const QString&) {}, [] {}, window.get());
  // A 360 px column on the window's right edge at full height; at 900 px wide it starts at x =
  // 540.
  side->setGeometry(window->width() - 360, 0, 360, window->height());
  side->show();
  log.add(ChatMsg(QStringLiteral("Sürücü kuruldu, test sayfası çıktı. Teşekkürler!"), false));
  QScrollBar* bar = side->messageArea()->verticalScrollBar();
  // Waits for the scroll bar to reach its maximum, so the message just added is in view for the
  // picture.
  waitUntil([&] { return bar->value() == bar->maximum(); });
  shoot(QStringLiteral("chat-side"));
  test::expectNamedControls(side);
  // The panel is deleted here even though the window is its parent, so the empty panel below is
  // drawn on its own.
  delete side;

  // With no messages.
  log.clear();
  // log.clear just above left the shared log with no messages, so this panel shows its empty
  // state.
  auto* empty = new ChatPanel(&log, [](const QString&) {}, [] {}, window.get());
  empty->setGeometry(window->width() - 360, 0, 360, window->height());
  empty->show();
  shoot(QStringLiteral("chat-empty"));
  delete empty;
}

// Test names end in "light" or "dark".
INSTANTIATE_TEST_SUITE_P(Looks, SheetsGallery, ::testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) { return info.param == Brightness::dark ? "dark" : "light"; });

}  // namespace
}  // namespace kelo
