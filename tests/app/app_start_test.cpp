// Start-up of the app library through the engine, as the program does it.
#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include "app/main.h"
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
  EXPECT_EQ(kelo::rtc::WebRTC::options().value("zeroPlayoutDelay"), QVariant(true));
  EXPECT_EQ(kelo::rtc::WebRTC::options().value("enableWARP"), QVariant(true));

  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(host.windowTitle(), "KeloRemote");
  auto* shell = qobject_cast<QStackedWidget*>(host.centralWidget());
  ASSERT_TRUE(shell);
  EXPECT_TRUE(qobject_cast<kelo::HomePage*>(shell->currentWidget())) << "the first screen is the home page";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), kelo::KeloTheme::dark().colors().surface);
  qunsetenv("KELO_THEME");
}

}  // namespace
