// Start-up of the app library through the engine, as the program does it.
#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/account/account.h"
#include "app/core/identity/credential_store.h"
#include "base/prefs.h"
#include "app/main.h"
#include "app/platform/input_channel.h"
#include "engine/input_protocol.h"
#include "app/ui/home_page.h"
#include "app/ui/kelo_theme.h"
#include "engine/engine.h"
#include "rtc/webrtc.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/secret_service.h"
#include "tests/support/test_tls.h"

namespace {

using kelo::test::runTask;
using kelo::test::waitUntil;

TEST(AppStart, MainRunsItsStepsAndShowsTheThemedHomePage) {
  // A signed-in account on a private keyring, and an account server that answers
  // "me" only when the test says so. The home page starts hosting at once; its
  // signalling server is the same one and turns it away (the host stays offline).
  kelo::test::SecretService keyring;
  ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
  keyring.exportAddress();
  QTemporaryDir dir;
  kelo::Prefs::useFile(dir.filePath("prefs.ini"));
  kelo::test::TestTls tls;
  ASSERT_TRUE(tls.ok());
  qputenv("KELO_CA_FILE", tls.caFile().toLocal8Bit());
  kelo::test::ScriptedHttpsServer server(tls.certFile(), tls.keyFile());
  using Server = kelo::test::ScriptedHttpsServer;
  server.setHandler([](const Server::Request& r) -> std::optional<Server::Reply> {
    if (r.path == "/signal.php") return Server::Reply{503, {}};
    return std::nullopt;
  });
  qputenv("KELO_SIGNAL_URL", server.url().toUtf8());
  runTask(kelo::CredentialStore::write("acct.token", "tok-1"));
  runTask(runTask(kelo::Prefs::instance())->setString("acct.user", R"({"name":"Ayşe"})"));

  qputenv("KELO_THEME", "dark");
  kelo::engine::Engine engine;
  QMainWindow host;
  engine.setHostWindow(&host);
  bool finished = false;
  bool userKnownAtHome = false;
  QObject::connect(&engine, &kelo::engine::Engine::entryFinished, [&] {
    finished = true;
    const auto& user = kelo::Account::instance().user();
    userKnownAtHome = host.isVisible() && user && user->name() == QStringLiteral("Ayşe");
  });
  engine.run([] { return kelo::main(); });
  ASSERT_TRUE(waitUntil([&] { return finished; }));

  EXPECT_TRUE(kelo::rtc::WebRTC::initialized());
  // The core's channel to the host program runs on this engine's messenger.
  kelo::engine::MethodChannel native(engine.messenger(), std::string(kelo::engine::input::kChannel));
  native.setMethodCallHandler([](const kelo::engine::MethodCall&, kelo::engine::MethodResult result) { result.success(true); });
  EXPECT_TRUE(kelo::test::runTask(kelo::InputChannel::process().call("screenLocked")).isSuccess());

  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(host.windowTitle(), "KeloRemote");
  auto* shell = qobject_cast<QStackedWidget*>(host.centralWidget());
  ASSERT_TRUE(shell);
  EXPECT_TRUE(qobject_cast<kelo::HomePage*>(shell->currentWidget())) << "the first screen is the home page";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), kelo::KeloTheme::dark().colors().surface);

  // The stored account was read before the home page came up; its refresh went
  // out without start-up waiting for the answer.
  EXPECT_TRUE(userKnownAtHome);
  const auto accountRequests = [&] {
    QList<Server::Request> found;
    for (const Server::Request& r : server.requests())
      if (r.path == "/api.php") found << r;
    return found;
  };
  ASSERT_TRUE(waitUntil([&] { return !accountRequests().isEmpty(); }));
  EXPECT_EQ(accountRequests()[0].body, R"({"op":"me"})");
  EXPECT_EQ(accountRequests()[0].header("authorization"), "Bearer tok-1");
  ASSERT_TRUE(server.answerHeld({200, R"({"user":{"name":"Ayşe Y."}})"}));
  ASSERT_TRUE(waitUntil([] { return kelo::Account::instance().user()->name() == QStringLiteral("Ayşe Y."); }));

  qunsetenv("KELO_THEME");
  qunsetenv("KELO_SIGNAL_URL");
  kelo::Prefs::useFile({});
}

}  // namespace
