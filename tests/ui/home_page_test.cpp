// The home page as the host's user meets it: requests decided on their own or
// by the approval dialog, the hosting notices, the permission checks, and the
// end of the run.
#include "app/ui/home_page.h"

#include <QAccessible>
#include <QApplication>
#include "app/ui/widgets/check_box.h"
#include <QKeyEvent>
#include <QTest>

#include "app/core/identity.h"
#include "app/ui/approval_dialog.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/notice_bar.h"
#include "app/ui/widgets/notices.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/home_fixture.h"

namespace kelo::test {
namespace {

// The viewer's device key used by most requests here; trust is added against the key itself, while
// `Identity::untrust` is given its SHA-256 hex instead.
const QString kViewerKey = QStringLiteral("AyşeninDizüstüAnahtarı-0123456789abcdefghij");
// The host's unattended password; `Identity::passwordProof` turns it into the proof a viewer
// sends, so a proof made from any other password must not match.
const QString kPassword = QStringLiteral("gizli-parola");

// --- requests decided without asking -------------------------------------------

TEST_F(HomePageTest, TrustedOrPasswordRequestIsAcceptedElevatedWithoutADialog) {
  // Each case sets whether the device is already trusted, whether the request carries a matching
  // password proof, and the one notice expected on the host.
  struct Case {
    const char* name;
    bool trusted;
    bool proof;
    const char* notice;
  };
  // The second case shows trust taking precedence when both apply: the notice names the trusted
  // device, not the password.
  const Case cases[] = {
      {"trusted device", true, false, "\"Ayşe\" bağlandı (güvenilir cihaz)"},
      {"trusted device with a matching password too", true, true, "\"Ayşe\" bağlandı (güvenilir cihaz)"},
      {"matching password", false, true, "\"Ayşe\" bağlandı (parola ile)"},
  };
  openPage();
  const QString id = registeredId();
  // The password is set once for the whole loop; only trust changes per case, so the last case
  // relies on the untrust call to undo the trust the earlier cases added.
  runTask(Identity::setUnattendedPassword(id, kPassword));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trusted)
      runTask(Identity::trust(kViewerKey, QStringLiteral("Ayşe")));
    else
      runTask(Identity::untrust(sha256Hex(kViewerKey)));
    // Notices and recorded calls are cleared per case, so `calls("focus")` and the notice list
    // reflect only this request.
    noticesShown.clear();
    program.clear();
    RequestingViewer& viewer =
        ask(QStringLiteral("Ayşe"), {.dev = kViewerKey, .pw = c.proof ? Identity::passwordProof(id, kPassword) : QString()});
    ASSERT_TRUE(waitUntil([&] { return viewer.has(QStringLiteral("accepted")); }));
    ASSERT_TRUE(waitUntil([&] { return !noticesShown.isEmpty(); }));
    EXPECT_EQ(noticesShown, QStringList{QString::fromUtf8(c.notice)});
    EXPECT_EQ(host().state(), HostState::inSession);
    EXPECT_TRUE(host().elevatedSession());
    EXPECT_EQ(host().peerName(), QStringLiteral("Ayşe"));
    // A request decided without asking opens no modal layer and never calls focus, unlike an
    // unknown device, where focus is called once before its dialog.
    EXPECT_TRUE(layers().isEmpty()) << "no dialog";
    EXPECT_EQ(calls("focus"), 0) << "the window is not brought to the front";
    // The notice is dismissed so the next case starts with no current notice.
    dismissNotice();
  }
}

// A proof built from another password gets an answer that is not acceptance, and the host shows
// nothing: no layer, no notice, no focus, and it stays ready.
TEST_F(HomePageTest, WrongPasswordIsRefusedSilently) {
  openPage();
  const QString id = registeredId();
  runTask(Identity::setUnattendedPassword(id, kPassword));
  program.clear();
  RequestingViewer& viewer =
      ask(QStringLiteral("Yabancı"), {.dev = kViewerKey, .pw = Identity::passwordProof(id, QStringLiteral("yanlış-parola"))});
  ASSERT_TRUE(waitUntil([&] { return viewer.answered(); }));
  // On failure the viewer's event log is printed to show what it received instead.
  EXPECT_FALSE(viewer.has(QStringLiteral("accepted"))) << viewer.events.join(' ').toStdString();
  EXPECT_TRUE(layers().isEmpty());
  EXPECT_TRUE(noticesShown.isEmpty());
  EXPECT_FALSE(notices().hasCurrent());
  EXPECT_EQ(calls("focus"), 0);
  EXPECT_EQ(host().state(), HostState::ready);
}

// --- the approval dialog ------------------------------------------------------------

TEST_F(HomePageTest, UnknownDeviceIsAskedAndAlwaysAllowTrustsItForTheNextRequest) {
  // No password is set and the device is not trusted, so the request can only be decided by the
  // dialog.
  openPage();
  registeredId();
  program.clear();
  RequestingViewer& first = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ApprovalDialog* dialog = waitDialog(first);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(calls("focus"), 1) << "the window comes to the front first";
  EXPECT_EQ(dialog->title(), QStringLiteral("Bağlantı isteği"));
  EXPECT_EQ(dialog->text(), QStringLiteral("\"Ayşe\" bu bilgisayarı görmek ve kontrol etmek istiyor."));
  // A dialog that is not dismissable must survive the Escape key and the click outside tried next.
  EXPECT_FALSE(dialog->isDismissable());
  ASSERT_TRUE(dialog->alwaysAllowBox());
  EXPECT_EQ(dialog->alwaysAllowBox()->text(), QStringLiteral("Bu cihaza her zaman izin ver"));
  EXPECT_FALSE(dialog->alwaysAllowBox()->isChecked());
  EXPECT_EQ(dialog->refuseButton()->text(), QStringLiteral("Reddet"));
  EXPECT_EQ(dialog->allowButton()->text(), QStringLiteral("İzin ver"));
  EXPECT_FALSE(first.answered());

  // Escape and a tap outside leave it open.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
  // Pending events are processed so any close those inputs would cause has happened before
  // `isOpen` is checked.
  QApplication::processEvents();
  EXPECT_TRUE(dialog->isOpen());

  QTest::mouseClick(dialog->alwaysAllowBox(), Qt::LeftButton);
  ASSERT_TRUE(dialog->alwaysAllowBox()->isChecked());
  QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return first.has(QStringLiteral("accepted")); }));
  // Ticking the box before allowing stores the device under the requester's name; a single trusted
  // entry shows it was stored once.
  EXPECT_TRUE(runTask(Identity::isTrusted(kViewerKey)));
  const auto trusted = runTask(Identity::trusted());
  ASSERT_EQ(trusted.size(), 1);
  EXPECT_EQ(trusted[0].name, QStringLiteral("Ayşe"));
  // Allowed by the user the session stays unelevated, whereas a trusted device or a matching
  // password gets an elevated one.
  EXPECT_FALSE(host().elevatedSession()) << "a request allowed by the user is not elevated";
  EXPECT_TRUE(noticesShown.isEmpty());
  // Once answered, the request leaves no entry in the page's open approvals.
  EXPECT_TRUE(page->openApprovals().isEmpty());

  // The next request of that device is accepted without asking.
  program.clear();
  RequestingViewer& second = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ASSERT_TRUE(waitUntil([&] { return second.has(QStringLiteral("accepted")); }));
  // The second request now behaves like the trusted case above: one notice, no focus, and an
  // elevated session.
  EXPECT_EQ(noticesShown, QStringList{QStringLiteral("\"Ayşe\" bağlandı (güvenilir cihaz)")});
  EXPECT_EQ(calls("focus"), 0);
  EXPECT_TRUE(host().elevatedSession());
}

// The box is ticked in both cases, so the test shows that ticking alone stores no trust; only
// allowing does.
TEST_F(HomePageTest, RefusingOrClosingTheDialogRejectsAndTrustsNothing) {
  openPage();
  registeredId();
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "Reddet" : "closed without an answer");
    RequestingViewer& viewer = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
    ApprovalDialog* dialog = waitDialog(viewer);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->alwaysAllowBox(), Qt::LeftButton);
    if (refuse)
      QTest::mouseClick(dialog->refuseButton(), Qt::LeftButton);
    else
      dialog->dismiss();
    ASSERT_TRUE(waitUntil([&] { return viewer.answered(); }));
    EXPECT_FALSE(viewer.has(QStringLiteral("accepted"))) << viewer.events.join(' ').toStdString();
    EXPECT_FALSE(runTask(Identity::isTrusted(kViewerKey)));
    // The host returns to ready after each refusal, so the second pass starts as the first did.
    EXPECT_EQ(host().state(), HostState::ready);
  }
}

// The title, text and always-allow box depend on the request: the box appears only with a device
// key and not for a files-only request.
TEST_F(HomePageTest, DialogTextsAndTheAlwaysAllowBoxFollowTheRequest) {
  struct Case {
    const char* name;
    RequestingViewer::Auth auth;
    const char* title;
    const char* text;
    bool offersTrust;
  };
  const Case cases[] = {
      {"connection with a device key", {.dev = kViewerKey}, "Bağlantı isteği",
       "\"Ali\" bu bilgisayarı görmek ve kontrol etmek istiyor.", true},
      {"connection without a device key", {}, "Bağlantı isteği",
       "\"Ali\" bu bilgisayarı görmek ve kontrol etmek istiyor.", false},
      {"files only", {.dev = kViewerKey, .fileOnly = true}, "Dosya gönderme isteği",
       "\"Ali\" sana dosya göndermek istiyor. Ekranın paylaşılmaz, bilgisayarın kontrol edilemez. Dosyalar "
       "İndirilenler/KeloRemote klasörüne kaydedilir.",
       false},
  };
  openPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestingViewer& viewer = ask(QStringLiteral("Ali"), c.auth);
    ApprovalDialog* dialog = waitDialog(viewer);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QString::fromUtf8(c.title));
    EXPECT_EQ(dialog->text(), QString::fromUtf8(c.text));
    // `alwaysAllowBox()` yields null when the request offers no trust.
    EXPECT_EQ(dialog->alwaysAllowBox() != nullptr, c.offersTrust);
    expectNamedControls(dialog);
    // Each dialog is refused and answered before the next case asks, so only one dialog is open at
    // a time.
    QTest::mouseClick(dialog->refuseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return viewer.answered(); }));
  }
}

TEST_F(HomePageTest, TheDialogIsAnsweredWithTheKeyboardAlone) {
  openPage();
  registeredId();
  RequestingViewer& viewer = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ApprovalDialog* dialog = waitDialog(viewer);
  ASSERT_TRUE(dialog);
  // The focus starts on the box; Space ticks it, Tab goes on to the actions.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == dialog->alwaysAllowBox(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(dialog->alwaysAllowBox()->isChecked());
  // Assistive technology hears a ticked check box with its label.
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(dialog->alwaysAllowBox());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->role(), QAccessible::CheckBox);
  EXPECT_TRUE(box->state().checked);
  EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Bu cihaza her zaman izin ver"));
  // The tab order runs box, refuse, allow; Return on the focused allow button acts as a click, and
  // with the box ticked the device ends up trusted.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dialog->refuseButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dialog->allowButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return viewer.has(QStringLiteral("accepted")); }));
  EXPECT_TRUE(runTask(Identity::isTrusted(kViewerKey)));
}

TEST_F(HomePageTest, AWithdrawnRequestClosesOnlyItsOwnDialog) {
  openPage();
  registeredId();
  RequestingViewer& earlier = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  // QPointer is used because the withdrawn dialog may be deleted; the wait accepts either deletion
  // or a closed state.
  QPointer<ApprovalDialog> lower = waitDialog(earlier);
  RequestingViewer& later = ask(QStringLiteral("Ali"), {.dev = QStringLiteral("alinin-anahtari")});
  QPointer<ApprovalDialog> upper = waitDialog(later);
  ASSERT_TRUE(lower && upper);
  // Layers run bottom to top in the order the requests came, so the earlier dialog lies under the
  // later one.
  ASSERT_EQ(layers(), (QList<ModalLayer*>{lower.data(), upper.data()}));

  earlier.withdraw();
  ASSERT_TRUE(waitUntil([&] { return !lower || lower->isClosed(); }));
  EXPECT_TRUE(upper && upper->isOpen()) << "the later dialog stays";
  // The remaining open approval is keyed by the later request's session id.
  EXPECT_EQ(page->openApprovals(), QStringList{*later.sid});
  EXPECT_EQ(layers(), QList<ModalLayer*>{upper.data()});

  // The later dialog still decides its own request.
  QTest::mouseClick(upper->allowButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return later.has(QStringLiteral("accepted")); }));
  // The host's peer is the later requester; the withdrawn request was never accepted.
  EXPECT_EQ(host().peerName(), QStringLiteral("Ali"));
  EXPECT_FALSE(earlier.has(QStringLiteral("accepted")));
}

TEST_F(HomePageTest, SettingsHoldTheDevicesAllowedAlwaysAndRemoveThem) {
  openPage();
  const QString id = registeredId();
  RequestingViewer& first = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ApprovalDialog* dialog = waitDialog(first);
  ASSERT_TRUE(dialog);
  QTest::mouseClick(dialog->alwaysAllowBox(), Qt::LeftButton);
  QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return first.has(QStringLiteral("accepted")); }));
  dismissNotice();

  // The settings button, reached by keyboard, opens the security settings of this host.
  ASSERT_TRUE(tabTo(page->settingsButton()));
  EXPECT_EQ(accessibleName(page->settingsButton()), QStringLiteral("Ayarlar"));
  QTest::keyClick(page->settingsButton(), Qt::Key_Return);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  // The sheet's content is the host settings; its device list fills in after opening, hence the
  // wait for exactly one item.
  auto* settings = qobject_cast<HostSettingsSheet*>(sheet->content());
  ASSERT_TRUE(settings);
  ASSERT_TRUE(waitUntil([&] { return settings->deviceItems().size() == 1; }));
  QTest::mouseClick(settings->removeDeviceButtons().at(0), Qt::LeftButton);
  // Removal is confirmed in the identity store itself, not only in the sheet's list.
  ASSERT_TRUE(waitUntil([&] { return !runTask(Identity::isTrusted(kViewerKey)); }));
  sheet->dismiss();

  // Removed, the device is asked again.
  RequestingViewer& second = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  EXPECT_TRUE(waitDialog(second));
  // The ID is only needed to be registered; `Q_UNUSED` marks the variable as deliberately unused.
  Q_UNUSED(id);
}

// --- permissions ------------------------------------------------------------------

TEST_F(HomePageTest, PermissionsAreAskedOnceAtStartAndReadAgainOnReturn) {
  // Accessibility is reported missing and screen granted, so the page must ask for permissions at
  // start.
  program.answers["permissionStatus"] = engine::ValueMap{{"accessibility", false}, {"screen", true}};
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->permissionStatus().has_value(); }));
  EXPECT_EQ(page->permissionStatus(), (PermissionStatus{false, true}));
  EXPECT_EQ(calls("requestPermissions"), 1);
  // Status is read before asking and once more after asking, giving two reads for one request.
  EXPECT_EQ(calls("permissionStatus"), 2) << "read, asked, read again";

  // The user grants it in the system settings and comes back.
  program.answers["permissionStatus"] = engine::ValueMap{{"accessibility", true}, {"screen", true}};
  // Inactive then active stands for leaving to the system settings and coming back; the page reads
  // the status again but does not ask again.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(waitUntil([&] { return page->permissionStatus() == PermissionStatus::granted(); }));
  EXPECT_EQ(calls("requestPermissions"), 1) << "asked only once";
}

// With no answer set for permissionStatus the page reads full grant and so never calls
// requestPermissions.
TEST_F(HomePageTest, GrantedPermissionsAreNotAskedFor) {
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->permissionStatus().has_value(); }));
  EXPECT_EQ(page->permissionStatus(), PermissionStatus::granted());
  EXPECT_EQ(calls("requestPermissions"), 0);
}

// --- start and end of the run ----------------------------------------------------

TEST_F(HomePageTest, HostsFromTheStartAndEndsWithTheWindow) {
  openPage();
  EXPECT_NE(page->hostSession(), nullptr);
  EXPECT_TRUE(page->lanDiscovery()->isListening());
  const QString id = registeredId();
  // The registered ID is nine characters long.
  EXPECT_EQ(id.size(), 9);
  // The device is trusted beforehand so the request is accepted without a dialog.
  runTask(Identity::trust(kViewerKey, QStringLiteral("Ayşe")));
  RequestingViewer& viewer = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ASSERT_TRUE(waitUntil([&] { return viewer.has(QStringLiteral("accepted")); }));

  // Closing the window ends hosting at once: the page is closed, its host session is dropped and
  // LAN discovery is disposed.
  window->close();
  EXPECT_TRUE(page->isClosed());
  EXPECT_EQ(page->hostSession(), nullptr);
  EXPECT_TRUE(page->lanDiscovery()->isDisposed());
  // The session ends from this side: the viewer hears "bye".
  ASSERT_TRUE(waitUntil([&] { return viewer.has(QStringLiteral("ended:bye")); })) << viewer.events.join(' ').toStdString();
  // `finishDisposals` waits up to five seconds for disposals still running; afterwards none may be
  // pending, so nothing outlives the test.
  HomePage::finishDisposals(std::chrono::seconds(5));
  EXPECT_EQ(HomePage::pendingDisposals(), 0);
}

// --- assistive technology -------------------------------------------------------

// Records what the page tells assistive technology.
class AccessibleEvents {
 public:
  // The static pointer lets the update handler, which cannot capture `this`, reach the one
  // recorder alive at a time.
  AccessibleEvents() {
    instance = this;
    // As when a screen reader listens: only then are the events sent.
    QAccessible::setActive(true);
    // The previous handler is kept so the destructor can put it back, and accessibility is
    // switched off again there.
    previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
      if (instance) instance->seen.push_back({event->object(), event->type()});
    });
  }
  ~AccessibleEvents() {
    QAccessible::installUpdateHandler(previous);
    QAccessible::setActive(false);
    instance = nullptr;
  }
  // Linear scan of the recorded object and event-type pairs.
  bool has(QObject* object, QAccessible::Event type) const {
    for (const auto& [o, t] : seen)
      if (o == object && t == type) return true;
    return false;
  }

 private:
  // Static because `QAccessible::UpdateHandler` is a plain function pointer, which the lambda
  // converts to only without captures.
  static inline AccessibleEvents* instance = nullptr;
  QAccessible::UpdateHandler previous = nullptr;
  // `has()` only compares these object pointers and never dereferences them.
  std::vector<std::pair<QObject*, QAccessible::Event>> seen;
};

TEST_F(HomePageTest, AssistiveTechnologyHearsOfARequestAndMeetsNoNamelessOrDoubledControls) {
  // Created before the page opens so events sent while it opens are recorded too.
  AccessibleEvents events;
  openPage();
  RequestingViewer& viewer = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ApprovalDialog* dialog = waitDialog(viewer);
  ASSERT_TRUE(dialog);
  // The request is announced as an alert, under its title and with its text.
  QAccessibleInterface* asked = QAccessible::queryAccessibleInterface(dialog);
  ASSERT_TRUE(asked);
  // The dialog is exposed as an alert message whose name is the dialog title and whose description
  // is its text.
  EXPECT_EQ(asked->role(), QAccessible::AlertMessage);
  EXPECT_EQ(asked->text(QAccessible::Name), QStringLiteral("Bağlantı isteği"));
  EXPECT_EQ(asked->text(QAccessible::Description), dialog->text());
  // (Events reach a screen reader only where the platform has a bridge for one.)
  if (QAccessible::isActive()) {
    EXPECT_TRUE(events.has(dialog, QAccessible::Alert));
  }
  QTest::mouseClick(dialog->refuseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return viewer.answered(); }));

  // Other dialogs are dialogs.
  ASSERT_TRUE(waitUntil([&] { return page->settingsButton()->isVisible(); }));
  // The settings button is clicked once visible, after the refused dialog is gone.
  QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet)->role(), QAccessible::Dialog);
  if (QAccessible::isActive()) {
    EXPECT_TRUE(events.has(sheet, QAccessible::DialogStart));
  }
  // The drag handle is a button named for what it is (a grip would be an
  // "unknown" to a screen reader), not a second "Kapat" (no password is set,
  // so the sheet has no "Kapat" of its own).
  int handles = 0;
  // Every visible widget in the sheet's panel must expose an accessible interface; none may be
  // named "Kapat", and exactly one push button must be named "Tutamaç".
  for (QWidget* w : sheet->panel()->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a);
    EXPECT_NE(a->text(QAccessible::Name), QStringLiteral("Kapat")) << w->metaObject()->className();
    // The comparison adds one for each widget that is a push button named "Tutamaç".
    handles += a->role() == QAccessible::PushButton && a->text(QAccessible::Name) == QStringLiteral("Tutamaç");
  }
  EXPECT_EQ(handles, 1);
  sheet->dismiss();

  // The computer icon in the ID field is named and takes no focus.
  for (QWidget* w : page->idField()->findChildren<QWidget*>()) {
    // Hidden widgets are skipped; each visible child of the ID field must carry a non-empty
    // accessible name.
    if (!w->isVisible()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
    if (a->role() == QAccessible::Button) {
      // A widget with the button role in the ID field must be left out of the tab order.
      EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus);
    }
  }
  expectNamedControls(page);
}

}  // namespace
}  // namespace kelo::test
