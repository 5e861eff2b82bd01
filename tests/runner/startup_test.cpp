// Start-up of the host program and its orderly exits.
#include <csignal>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "engine/engine.h"
#include "runner/app_delegate.h"
#include "runner/main_window.h"
#include "runner/plugins.h"
#include "tests/runner/runner_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

TEST(Startup, TheWindowMakesTheInjectorFirstThenRegistersThePluginsAndOpensTheChannel) {
  RecordingSystem system;
  engine::Engine engine;
  auto window = std::make_unique<MainWindow>(system, engine);
  ASSERT_GE(system.calls.size(), 3u);
  EXPECT_EQ(system.calls[0], "createEventSource");
  EXPECT_EQ(system.calls[1], "mainDisplayID");
  EXPECT_EQ(system.calls[2], "beginActivity");
  EXPECT_EQ(system.activityOptions, 0xFF00FFFFFFull);
  EXPECT_EQ(system.activityReason, QStringLiteral("KeloRemote uzaktan erişim"));
  EXPECT_EQ(system.activitiesHeld, 1);

  const std::vector<std::string> expected(std::begin(kPluginNames), std::end(kPluginNames));
  EXPECT_EQ(engine.plugins().names(), expected);
  EXPECT_TRUE(engine.messenger()->hasHandler("kelo/input"));
  EXPECT_EQ(engine.hostWindow(), window.get());

  // The window keeps its own frame when the app's view arrives.
  const QSize size = window->size();
  engine.setRootView(new QLabel(QStringLiteral("app")));
  EXPECT_EQ(window->size(), size);

  // The activity lasts as long as the window.
  window.reset();
  EXPECT_EQ(system.activitiesHeld, 0);
}

struct Exit {
  const char* name;
  std::function<void(QWidget&)> trigger;
};

TEST(Startup, EveryOrderlyExitRestoresTheDisplays) {
  const Exit exits[] = {
      {"last window closed", [](QWidget& w) { w.close(); }},
      {"SIGTERM", [](QWidget&) { std::raise(SIGTERM); }},
      {"SIGINT", [](QWidget&) { std::raise(SIGINT); }},
  };
  for (const auto& exit : exits) {
    RecordingSystem system;
    engine::Engine engine;
    bool quit = false;
    {
      AppDelegate delegate(system);
      MainWindow window(system, engine);
      window.show();
      window.inputInjector().setPrivacy(true);
      QTimer::singleShot(0, &window, [&] { exit.trigger(window); });
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
      guard.start(20000);
      quit = QApplication::exec() == 0;
    }
    EXPECT_TRUE(quit) << exit.name;
    EXPECT_EQ(system.count("restoreColorSyncSettings"), 1) << exit.name;
  }
}

}  // namespace
}  // namespace kelo::runner::test
