// Start-up of the app library through the engine, as the program does it.
#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "app/main.h"
#include "app/platform/input_channel.h"
#include "app/ui/home_page.h"
#include "app/ui/kelo_theme.h"
#include "engine/engine.h"
#include "rtc/webrtc.h"
#include "tests/support/qt_test_main.h"

namespace {

TEST(AppStart, MainRunsItsStepsAndShowsTheThemedHomePage) {
  qputenv("KELO_THEME", "dark");
  kelo::engine::Engine engine;
  QMainWindow host;
  engine.setHostWindow(&host);
  bool finished = false;
  QObject::connect(&engine, &kelo::engine::Engine::entryFinished, [&] { finished = true; });
  engine.run([] { return kelo::main(); });
  ASSERT_TRUE(kelo::test::waitUntil([&] { return finished; }));

  EXPECT_TRUE(kelo::rtc::WebRTC::initialized());
  // The core's channel to the host program runs on this engine's messenger.
  kelo::engine::MethodChannel native(engine.messenger(), kelo::InputChannel::kName);
  native.setMethodCallHandler([](const kelo::engine::MethodCall&, kelo::engine::MethodResult result) { result.success(true); });
  EXPECT_TRUE(kelo::test::runTask(kelo::InputChannel::call("screenLocked")).isSuccess());

  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(host.windowTitle(), "KeloRemote");
  auto* shell = qobject_cast<QStackedWidget*>(host.centralWidget());
  ASSERT_TRUE(shell);
  EXPECT_TRUE(qobject_cast<kelo::HomePage*>(shell->currentWidget())) << "the first screen is the home page";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), kelo::KeloTheme::dark().colors().surface);
  qunsetenv("KELO_THEME");
}

}  // namespace
