/*
 * Sets up and tears down HomePageTest. A temporary folder holds the preferences file and the
 * signalling server's database, and the server runs on loopback with all of its per-address limits
 * raised. openPage builds the app and its home page in a window whose notices wait for the test,
 * recording each one shown. The helpers then wait for the host to register, let viewers ask for or
 * open a session through the server, and read the notices, dialogs and layers off that window.
 * TearDown undoes this: it drops the viewer and the window, shuts down the app, and clears the
 * shared tabs, the account and the environment.
 */
#include "tests/ui/home_fixture.h"

#include <QApplication>
#include <QVBoxLayout>

#include "app/core/account/account.h"
#include "app/core/identity/credential_store.h"
#include "app/core/identity/identity.h"
#include "base/prefs.h"
#include "app/ui/approval_dialog.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/page_stack.h"
#include "app/ui/session_tabs.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/notices.h"
#include "tests/session/host_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {

namespace {

// Notices end only when the test moves them on.
class HeldNoticeTimer : public OneShotTimer {
 public:
  // The callback is dropped, so a notice's timeout never fires and the notice stays until
  // dismissCurrent.
  void start(std::chrono::milliseconds, std::function<void()>) override {}
  void stop() override {}
  bool isActive() const override { return false; }
};

}  // namespace

void HomePageTest::SetUp() {
  ASSERT_TRUE(data.isValid());
  Prefs::useFile(data.filePath(QStringLiteral("prefs.ini")));
  // The keyring outlives the test, so a host token stored by an earlier test is removed first.
  runTask(CredentialStore::remove(QStringLiteral("host.token")));
  // Every test makes new clients and devices from loopback; the server's
  // per-address limits are raised so that they never count.
  const QString many = QStringLiteral("100000");
  // Every limit gets the same large value ("100000"), and the server log is printed if start
  // fails.
  ASSERT_TRUE(server.start({QStringLiteral("--cert"), testCertFile(), QStringLiteral("--key"), testKeyFile(),
                            QStringLiteral("--db"), data.filePath(QStringLiteral("devices.sqlite")),
                            QStringLiteral("--hello-limit"), many, QStringLiteral("--register-limit"), many,
                            QStringLiteral("--connect-limit"), many, QStringLiteral("--target-limit"), many,
                            QStringLiteral("--address-target-limit"), many,
                            QStringLiteral("--request-limit"), many}))
      << server.log().toStdString();
  // The web link is made from the signalling address.
  qputenv("KELO_SIGNAL_URL", server.url().toString().toUtf8());
  // The permissions are granted unless a test says otherwise.
  program.answers["permissionStatus"] = engine::ValueMap{{"accessibility", true}, {"screen", true}};
  // Every test starts in the light theme, whatever an earlier test applied.
  KeloTheme::light().applyTo(*qApp);
  account = std::make_unique<Account>(Account::Options{});
}

void HomePageTest::TearDown() {
  // The connected viewer and the window go first. The app is shut down only after that.
  viewer.reset();
  window.reset();
  if (app) {
    // The end of the run: the host says "bye" and lets go of the server.
    runTask(app->shutdown());
    // Shutdown must complete within runTask, or the host would still hold the server.
    EXPECT_TRUE(app->isShutDown());
    app.reset();
  }
  viewers.clear();
  // The tabs are the process's: none outlives its test.
  SessionTabs::instance().clearWithoutNotifying();
  // Reset together with the tabs, because the tabs are process-wide and would carry into the next
  // test.
  SessionTabs::instance().setPageOpen(false);
  account.reset();
  qunsetenv("KELO_SIGNAL_URL");
  Prefs::useFile({});
}

void HomePageTest::openPage() { openPage(server.url()); }

void HomePageTest::openPage(const QUrl& signalUrl) {
  window = std::make_unique<QWidget>();
  window->setWindowTitle(QStringLiteral("KeloRemote"));
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  KeloRemoteApp::Options options;
  // The host signals against the given URL, so a test can point it at a server other than its own.
  options.host.signalClient = signalClientsOf(signalUrl);
  options.host.capture = capture.get();
  options.host.clipboard = clipboard;
  options.host.reportUsage = [](std::chrono::milliseconds) {};
  options.host.files.folders.downloads = data.filePath(QStringLiteral("Downloads"));
  // Only set when a test supplied one; otherwise the host keeps its default credential reading.
  if (readCredential) options.host.readCredential = readCredential;
  options.home.account = account.get();
  // The session tabs' and the quick send's sessions leave the desktop's clipboard alone too.
  options.home.viewer.session.clipboard = clipboard;
  options.home.quickSend.session.clipboard = clipboard;
  app = std::make_unique<KeloRemoteApp>(std::move(options));
  stack = new PageStack();
  page = app->makeHomePage();
  stack->addWidget(page);
  column->addWidget(stack);
  window->resize(900, 700);
  // Installed before anything is shown, so even the first notice waits for the test.
  Notices::of(window.get())->setTimer(std::make_unique<HeldNoticeTimer>());
  Notices* shown = &notices();
  // Records the text each time a notice becomes current. Using the window as context ends the
  // connection when the window goes.
  QObject::connect(shown, &Notices::currentChanged, window.get(), [this, shown] {
    if (shown->hasCurrent()) noticesShown << shown->currentText();
  });
  window->show();
  window->activateWindow();
  // The window is made active and the test waits for it, since the focus and key-click checks need
  // an active window.
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
}

QString HomePageTest::registeredId() {
  // Registered means the page exists, the state is ready or later, and the host has an ID. On
  // timeout the failure is added and an empty ID returned, so the test continues.
  if (!waitUntil([&] { return page && host().state() >= HostState::ready && host().id(); })) {
    ADD_FAILURE() << "the host did not register";
    return {};
  }
  return *host().id();
}

RequestingViewer& HomePageTest::ask(const QString& name, RequestingViewer::Auth auth) {
  const QString id = registeredId();
  // Kept in viewers until TearDown. Since each viewer is held by unique_ptr, the returned
  // reference stays valid when later asks grow the vector.
  viewers.push_back(std::make_unique<RequestingViewer>(server.url(), name));
  RequestingViewer& viewer = *viewers.back();
  runTask(viewer.ask(id, std::move(auth)));
  if (!waitUntil([&] { return viewer.sid.has_value(); })) ADD_FAILURE() << "the server did not take the request";
  return viewer;
}

void HomePageTest::connectViewer() {
  // Fake peer connections are paired, and the viewer's device key is trusted before connecting,
  // which is what makes this a trusted device.
  peers.joinPairs = true;
  runTask(Identity::trust(QStringLiteral("viewer-device-key"), QStringLiteral("Test görüntüleyici")));
  const QString id = registeredId();
  viewer = std::make_unique<TestViewer>(server.url());
  runTask(viewer->connectTo(id));
  // Connected means the host is in session and the viewer's "file" data channel is open.
  ASSERT_TRUE(waitUntil([&] {
    auto file = viewer->channel(QStringLiteral("file"));
    return host().state() == HostState::inSession && file && file->readyState() == rtc::DataChannelState::open;
  }));
  // The page announces the session with a notice; it is dismissed so the test starts with none on
  // screen.
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
  dismissNotice();
}

void HomePageTest::fromViewer(const Json& message) {
  // Fails the test if no viewer is connected or its "ctl" channel is missing.
  auto ctl = viewer ? viewer->channel(QStringLiteral("ctl")) : nullptr;
  ASSERT_TRUE(ctl);
  ASSERT_TRUE(ctl->sendText(qstr(toJsonText(message))));
}

ApprovalDialog* HomePageTest::waitDialog(const RequestingViewer& viewer) {
  ApprovalDialog* dialog = nullptr;
  // The dialog is looked up by the session id the server gave the viewer, and it must be open;
  // otherwise the failure is added and null returned.
  if (!waitUntil([&] { return viewer.sid && (dialog = page->approvalDialog(*viewer.sid)) && dialog->isOpen(); }))
    ADD_FAILURE() << "no approval dialog";
  return dialog;
}

Notices& HomePageTest::notices() const { return *Notices::of(window.get()); }

void HomePageTest::dismissNotice() { notices().dismissCurrent(); }

// Null before openPage or once the stack is deleted.
QWidget* HomePageTest::currentPage() const { return stack ? stack->currentWidget() : nullptr; }

QList<ModalLayer*> HomePageTest::layers() const { return ModalLayer::openLayers(window.get()); }

}  // namespace kelo::test
