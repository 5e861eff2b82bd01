/*
 * Tests the host's settings sheet, which reads three stores on opening: the unattended-access
 * password through Identity, the trusted devices in Prefs, and start at login through the
 * "kelo/input" method channel. The fixture plays the host program: it answers "autostart" calls
 * that carry "on" as change requests, which it counts and may refuse, and those without "on" as
 * reads. open() keeps the sheet's task and waits for its first loaded signal. andReload waits for
 * the fresh load that follows each action. TearDown dismisses the sheet, runs that task to its
 * end, and only then detaches the messenger and the prefs file.
 */
#include "app/ui/host_settings_sheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/identity/identity.h"
#include "app/platform/input_channel.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/switch.h"
#include "base/prefs.h"
#include "engine/method_channel.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using test::runTask;
using test::waitUntil;

const QString kId = QStringLiteral("123456789");

// A fresh key-value store, the host program's end of "autostart" played by the
// test, and the settings sheet open over the window as the home page opens it.
class HostSettingsTest : public test::WindowTest {
 protected:
  // Each test gets its own prefs file in this directory, so stored passwords and devices never
  // leak between tests.
  QTemporaryDir dir;
  engine::Messenger messenger;
  engine::MethodChannel hostProgram{&messenger, "kelo/input"};
  bool loginItem = false;    // what the system reports
  bool canSwitch = true;     // whether the system accepts a change
  // Counts change requests, including refused ones; reads are not counted.
  int switches = 0;
  QPointer<BottomSheet> sheet;
  // The task returned by HostSettingsSheet::open, kept so that TearDown can run it to its end.
  std::optional<QCoro::Task<>> closed;

  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    Prefs::useFile(dir.filePath(QStringLiteral("prefs.ini")));
    InputChannel::process().setMessenger(&messenger);
    hostProgram.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      // Only "autostart" is answered; any other method is reported as not implemented.
      if (call.method != "autostart") return result.notImplemented();
      const engine::ValueMap& args = call.arguments.asMap();
      if (args.count("on")) {
        ++switches;
        // A refusal is still a successful call that answers false, and loginItem keeps its value.
        if (!canSwitch) return result.success(engine::Value(false));
        loginItem = args.at("on").asBool();
        return result.success(engine::Value(true));
      }
      // A call without "on" is a read and reports the current state.
      result.success(engine::Value(loginItem));
    });
  }
  void TearDown() override {
    if (sheet) sheet->dismiss();
    if (closed) runTask(std::move(*closed));
    InputChannel::process().setMessenger(nullptr);
    Prefs::useFile({});
    WindowTest::TearDown();
  }

  // Opens the sheet and waits for its first read.
  HostSettingsSheet* open(std::optional<QString> id = kId) {
    // The sheet opens over the window; the newest open layer is taken to be its BottomSheet.
    closed.emplace(HostSettingsSheet::open(field, std::move(id), InputServices::channel()));
    const QList<ModalLayer*> layers = ModalLayer::openLayers(window.get());
    if (layers.isEmpty()) return nullptr;
    sheet = qobject_cast<BottomSheet*>(layers.last());
    auto* content = qobject_cast<HostSettingsSheet*>(sheet->content());
    QSignalSpy loaded(content, &HostSettingsSheet::loaded);
    // The read of start at login always waits for the host program's answer.
    if (!waitUntil([&] { return loaded.count() > 0; })) return nullptr;
    QApplication::processEvents();
    return content;
  }
  // Runs an action of the sheet and waits for the fresh read that follows it.
  void andReload(HostSettingsSheet* s, const std::function<void()>& action) {
    QSignalSpy loaded(s, &HostSettingsSheet::loaded);
    action();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }

  // Enters a password in the dialog as a user would and presses one of its buttons.
  void enterPassword(HostSettingsSheet* s, const QString& password, const QString& press) {
    QTest::mouseClick(s->passwordButton(), Qt::LeftButton);
    Dialog* d = test::topLayer<Dialog>(window.get());
    ASSERT_NE(d, nullptr);
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("NewPassword"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); })) << "the field takes the focus at once";
    test::typeText(edit, password);
    QTest::keyClick(edit, Qt::Key_Return);
    // Return in the field must leave the dialog open; only an action button closes it.
    EXPECT_TRUE(d->isOpen()) << "submitting the field does not close the dialog";
    // The action to press is found by its text, such as "Kaydet" or "Vazgeç".
    for (Button* action : d->actions())
      if (action->text() == press) QTest::mouseClick(action, Qt::LeftButton);
    // The QPointer turns null once the dialog is deleted, which waitGone waits for.
    QPointer<Dialog> gone = d;
    ASSERT_TRUE(test::waitGone(gone));
  }
  bool proofAccepted(const QString& password, const QString& id = kId) {
    // The stored hash is checked by building a proof from the id and password and asking Identity
    // to accept it.
    return runTask(Identity::checkPassword(Identity::passwordProof(id, password)));
  }
  QString notice() {
    Notices* n = Notices::find(window.get());
    return n ? n->currentText() : QString();
  }
  void clearNotices() {
    // Every waiting notice is dismissed so that notice() starts empty.
    if (Notices* n = Notices::find(window.get())) {
      while (n->hasCurrent()) n->dismissCurrent();
    }
  }
};

TEST_F(HostSettingsTest, ShowsWhatTheStoresHold) {
  HostSettingsSheet* s = open();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->passwordSet());
  EXPECT_EQ(s->passwordItem()->title(), QStringLiteral("Gözetimsiz erişim"));
  EXPECT_EQ(s->passwordItem()->subtitle(), QStringLiteral("Kapalı: her bağlantı onay ister"));
  EXPECT_FALSE(s->removePasswordButton()->isVisible());
  EXPECT_EQ(s->passwordButton()->text(), QStringLiteral("Parola belirle"));
  EXPECT_EQ(s->passwordButton()->style(), Button::Style::tonal);
  EXPECT_EQ(s->autostartItem()->title(), QStringLiteral("Açılışta başlat"));
  EXPECT_FALSE(s->autostartSwitch()->isChecked());
  EXPECT_TRUE(s->noDevicesText()->isVisible());
  EXPECT_EQ(s->noDevicesText()->text(),
            QStringLiteral("Bağlantı isteğinde \"Bu cihaza her zaman izin ver\" seçilen cihazlar burada görünür."));
  test::expectNamedControls(sheet);
  // The sheet is closed before the stores change, so the next open reads them afresh.
  sheet->dismiss();

  runTask(Identity::setUnattendedPassword(kId, QStringLiteral("parola123")));
  runTask(Identity::trust(QStringLiteral("key-of-ayse"), QStringLiteral("Ayşe")));
  loginItem = true;
  s = open();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->passwordSet());
  EXPECT_EQ(s->passwordItem()->subtitle(), QStringLiteral("Açık: parolayı bilen onaysız bağlanır"));
  EXPECT_TRUE(s->removePasswordButton()->isVisible());
  EXPECT_EQ(s->removePasswordButton()->text(), QStringLiteral("Kapat"));
  EXPECT_EQ(s->passwordButton()->text(), QStringLiteral("Değiştir"));
  EXPECT_TRUE(s->autostartSwitch()->isChecked());
  EXPECT_FALSE(s->noDevicesText()->isVisible());
  ASSERT_EQ(s->deviceItems().size(), 1);
  EXPECT_EQ(s->deviceItems()[0]->title(), QStringLiteral("Ayşe"));
}

TEST_F(HostSettingsTest, APasswordNeedsEightCharactersCountedAsTyped) {
  const struct {
    const char* name;
    QString password;
    bool stored;
  } cases[] = {
      {"seven", "1234567", false},
      {"eight", "12345678", true},
      {"seven and a blank", "abcdefg ", true},
      {"blanks only", "        ", true},
      {"seven letters of two units each", "😀😀😀", false},  // 6 units
      {"four of two units each", "😀😀😀😀", true},        // 8 units
  };
  // Length is counted in QString units, and blanks count. An emoji takes two units, so three of
  // them make 6 and are refused, while four make 8 and are stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no password stored.
    runTask(Identity::setUnattendedPassword(kId, std::nullopt));
    clearNotices();
    HostSettingsSheet* s = open();
    ASSERT_NE(s, nullptr);
    if (c.stored) {
      andReload(s, [&] { enterPassword(s, c.password, QStringLiteral("Kaydet")); });
      EXPECT_TRUE(proofAccepted(c.password));
      EXPECT_TRUE(s->passwordSet());
      EXPECT_EQ(s->passwordItem()->subtitle(), QStringLiteral("Açık: parolayı bilen onaysız bağlanır"));
      EXPECT_EQ(notice(), QString());
    } else {
      // A refused password triggers no reload, so the test waits only for the notice.
      enterPassword(s, c.password, QStringLiteral("Kaydet"));
      EXPECT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Parola en az 8 karakter olmalı"); }));
      EXPECT_FALSE(runTask(Identity::unattendedHash()).has_value());
      EXPECT_FALSE(s->passwordSet());
    }
    sheet->dismiss();
  }
}

TEST_F(HostSettingsTest, SetChangeAndRemoveThePassword) {
  HostSettingsSheet* s = open();
  ASSERT_NE(s, nullptr);
  andReload(s, [&] { enterPassword(s, QStringLiteral("ilk parola"), QStringLiteral("Kaydet")); });
  EXPECT_TRUE(proofAccepted(QStringLiteral("ilk parola")));
  EXPECT_EQ(s->passwordButton()->text(), QStringLiteral("Değiştir"));

  // A short new password keeps the one before.
  enterPassword(s, QStringLiteral("kısa"), QStringLiteral("Kaydet"));
  EXPECT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Parola en az 8 karakter olmalı"); }));
  EXPECT_TRUE(proofAccepted(QStringLiteral("ilk parola")));

  andReload(s, [&] { enterPassword(s, QStringLiteral("ikinci parola"), QStringLiteral("Kaydet")); });
  EXPECT_TRUE(proofAccepted(QStringLiteral("ikinci parola")));
  EXPECT_FALSE(proofAccepted(QStringLiteral("ilk parola")));

  // "Vazgeç" and a tap outside store nothing.
  enterPassword(s, QStringLiteral("üçüncü parola"), QStringLiteral("Vazgeç"));
  QTest::mouseClick(s->passwordButton(), Qt::LeftButton);
  Dialog* d = test::topLayer<Dialog>(window.get());
  ASSERT_NE(d, nullptr);
  test::typeText(QApplication::focusWidget(), QStringLiteral("dördüncü parola"));
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
  QApplication::processEvents();
  // The password saved before the cancelled attempts still holds.
  EXPECT_TRUE(proofAccepted(QStringLiteral("ikinci parola")));

  andReload(s, [&] { QTest::mouseClick(s->removePasswordButton(), Qt::LeftButton); });
  EXPECT_FALSE(runTask(Identity::unattendedHash()).has_value());
  EXPECT_FALSE(s->passwordSet());
  EXPECT_EQ(s->passwordItem()->subtitle(), QStringLiteral("Kapalı: her bağlantı onay ister"));
  EXPECT_FALSE(s->removePasswordButton()->isVisible());
  EXPECT_EQ(s->passwordButton()->text(), QStringLiteral("Parola belirle"));
}

TEST_F(HostSettingsTest, BeforeTheServerAssignedAnIdSavingStoresNothingButRemovingWorks) {
  // Without an id nothing is saved and no notice shows. Removing a password stored under kId still
  // works without an id.
  HostSettingsSheet* s = open(std::nullopt);
  ASSERT_NE(s, nullptr);
  enterPassword(s, QStringLiteral("uzun bir parola"), QStringLiteral("Kaydet"));
  QApplication::processEvents();
  EXPECT_FALSE(runTask(Identity::unattendedHash()).has_value());
  EXPECT_EQ(notice(), QString()) << "no notice either";
  sheet->dismiss();

  runTask(Identity::setUnattendedPassword(kId, QStringLiteral("uzun bir parola")));
  s = open(std::nullopt);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->removePasswordButton()->isVisible());
  andReload(s, [&] { QTest::mouseClick(s->removePasswordButton(), Qt::LeftButton); });
  EXPECT_FALSE(runTask(Identity::unattendedHash()).has_value());
}

TEST_F(HostSettingsTest, StartAtLoginShowsWhatTheSystemReports) {
  HostSettingsSheet* s = open();
  ASSERT_NE(s, nullptr);
  // The first tap turns the switch on: loginItem goes from false to true.
  andReload(s, [&] { QTest::mouseClick(s->autostartSwitch(), Qt::LeftButton); });
  EXPECT_TRUE(loginItem);
  EXPECT_TRUE(s->autostartSwitch()->isChecked());
  EXPECT_EQ(notice(), QString());

  // A tap on the row's text works the switch as well.
  andReload(s, [&] { QTest::mouseClick(s->autostartItem()->titleLabel(), Qt::LeftButton); });
  EXPECT_FALSE(loginItem);
  EXPECT_FALSE(s->autostartSwitch()->isChecked());

  // A system without start at login refuses every change.
  canSwitch = false;
  // Both attempts are refused; each shows the notice, and the switch returns to off.
  for (int attempt = 0; attempt < 2; ++attempt) {
    clearNotices();
    andReload(s, [&] { QTest::mouseClick(s->autostartSwitch(), Qt::LeftButton); });
    EXPECT_EQ(notice(), QStringLiteral("Ayar değiştirilemedi"));
    EXPECT_FALSE(s->autostartSwitch()->isChecked()) << "the switch returns to what the system reports";
  }
  // Four change requests: two accepted and two refused. Reads carry no "on" and are not counted.
  EXPECT_EQ(switches, 4);
}

TEST_F(HostSettingsTest, TrustedDevicesAreListedAndRemovedWithoutAsking) {
  // Stored as the approval dialog stores them, one with a fixed day.
  runTask(Identity::trust(QStringLiteral("key-of-ayse"), QStringLiteral("Ayşe")));
  runTask(Identity::trust(QStringLiteral("key-of-can"), QStringLiteral("Can'ın Mac'i")));
  Prefs* prefs = runTask(Prefs::instance());
  // Both trusts are stored in the "host.trusted" text; today's date is read back from it.
  QString stored = *prefs->getString(QStringLiteral("host.trusted"));
  const QString today = QDate::currentDate().toString(Qt::ISODate);
  // The first occurrence of today's date in the stored text is replaced by a fixed day. The test
  // expects that entry to be Ayşe's, the first one stored.
  stored.replace(stored.indexOf(today), today.size(), QStringLiteral("2026-03-05"));
  runTask(prefs->setString(QStringLiteral("host.trusted"), stored));

  HostSettingsSheet* s = open();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->deviceItems().size(), 2);
  EXPECT_EQ(s->deviceItems()[0]->title(), QStringLiteral("Ayşe"));
  // The fixed day is shown as day.month.year with no leading zeros.
  EXPECT_EQ(s->deviceItems()[0]->subtitle(), QStringLiteral("Eklendi: 5.3.2026"));
  EXPECT_EQ(s->deviceItems()[1]->title(), QStringLiteral("Can'ın Mac'i"));
  EXPECT_EQ(s->deviceItems()[1]->subtitle(), trustedSince(QDateTime::currentDateTime()));
  EXPECT_FALSE(s->noDevicesText()->isVisible());
  for (Button* remove : s->removeDeviceButtons()) {
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Kaldır"));
    EXPECT_EQ(test::accessibleName(remove), QStringLiteral("Kaldır"));
  }

  andReload(s, [&] { QTest::mouseClick(s->removeDeviceButtons()[0], Qt::LeftButton); });
  // Removal opens no confirmation, so the sheet stays the only open layer.
  EXPECT_EQ(ModalLayer::openLayers(window.get()).size(), 1) << "no confirmation";
  EXPECT_FALSE(runTask(Identity::isTrusted(QStringLiteral("key-of-ayse"))));
  EXPECT_TRUE(runTask(Identity::isTrusted(QStringLiteral("key-of-can"))));
  ASSERT_EQ(s->deviceItems().size(), 1);
  EXPECT_EQ(s->deviceItems()[0]->title(), QStringLiteral("Can'ın Mac'i"));

  andReload(s, [&] { QTest::mouseClick(s->removeDeviceButtons()[0], Qt::LeftButton); });
  EXPECT_TRUE(s->deviceItems().isEmpty());
  EXPECT_TRUE(s->noDevicesText()->isVisible()) << "the explanation returns";
}

TEST(TrustedSince, DayMonthAndYearWithoutLeadingZeros) {
  const struct {
    QDateTime added;
    const char* shown;
  } cases[] = {
      {QDateTime(QDate(2026, 3, 5), QTime(10, 0)), "Eklendi: 5.3.2026"},
      {QDateTime(QDate(2025, 12, 31), QTime(23, 59)), "Eklendi: 31.12.2025"},
      {QDateTime(QDate(2026, 1, 10), QTime(0, 0)), "Eklendi: 10.1.2026"},
  };
  // Each case checks that day and month lose their leading zeros and that the time of day is not
  // shown.
  for (const auto& c : cases) EXPECT_EQ(trustedSince(c.added), QString::fromUtf8(c.shown));
}

TEST_F(HostSettingsTest, WorksByKeyboardAlone) {
  runTask(Identity::trust(QStringLiteral("key-of-ayse"), QStringLiteral("Ayşe")));
  runTask(Identity::trust(QStringLiteral("key-of-can"), QStringLiteral("Can")));
  HostSettingsSheet* s = open();
  ASSERT_NE(s, nullptr);

  // Set a password: Enter on the button, type, Tab to "Kaydet", Enter.
  ASSERT_TRUE(test::tabTo(s->passwordButton()));
  QTest::keyClick(s->passwordButton(), Qt::Key_Return);
  Dialog* d = test::topLayer<Dialog>(window.get());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
  test::typeText(QApplication::focusWidget(), QStringLiteral("klavyeyle"));
  // The password is saved from the dialog's second action, reached by Tab.
  ASSERT_TRUE(test::tabTo(d->actions().at(1)));
  {
    // The spy is made before Return, so the load that follows the save cannot be missed.
    QSignalSpy loaded(s, &HostSettingsSheet::loaded);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }
  EXPECT_TRUE(proofAccepted(QStringLiteral("klavyeyle")));

  // Start at login by Space.
  ASSERT_TRUE(test::tabTo(s->autostartSwitch()));
  andReload(s, [&] { QTest::keyClick(s->autostartSwitch(), Qt::Key_Space); });
  EXPECT_TRUE(loginItem);

  // Remove a device; the focus stays on the list.
  ASSERT_TRUE(test::tabTo(s->removeDeviceButtons()[0]));
  andReload(s, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
  ASSERT_EQ(s->removeDeviceButtons().size(), 1);
  // After the reload the focus lands on the remove button that remains.
  EXPECT_TRUE(waitUntil([&] { return s->removeDeviceButtons()[0]->hasFocus(); }));

  // Remove the password; the focus moves to the button that remains.
  ASSERT_TRUE(test::tabTo(s->removePasswordButton()));
  andReload(s, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
  EXPECT_FALSE(s->passwordSet());
  // After removal the remove button is hidden, and the focus is on the password button.
  EXPECT_TRUE(s->passwordButton()->hasFocus());

  // Escape closes the sheet.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // After Escape the sheet may already be deleted, or still present but closed.
  EXPECT_TRUE(sheet.isNull() || !sheet->isOpen());
}

}  // namespace
}  // namespace kelo
