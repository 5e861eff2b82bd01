#include "app/platform/fullscreen_io.h"

#include <QMainWindow>
#include <gtest/gtest.h>

#include "app/platform/platform_info_io.h"
#include "engine/engine.h"
#include "tests/support/qt_test_main.h"

using namespace kelo;
using kelo::test::runTask;

namespace {

TEST(Fullscreen, ToggleSwitchesTheMainWindowAndReportsTheNewState) {
  engine::Engine engine;
  auto* view = new QWidget;
  engine.setRootView(view);
  runTask(fullscreen_io::initWindow());
  ASSERT_FALSE(view->window()->isFullScreen());
  EXPECT_TRUE(runTask(fullscreen_io::toggle()));
  EXPECT_TRUE(view->window()->isFullScreen());
  EXPECT_FALSE(runTask(fullscreen_io::toggle()));
  EXPECT_FALSE(view->window()->isFullScreen());
  delete view;
}

TEST(Fullscreen, TheHostProgramsWindowIsTheMainWindow) {
  engine::Engine engine;
  QMainWindow host;
  engine.setHostWindow(&host);
  engine.setRootView(new QWidget);
  runTask(fullscreen_io::initWindow());
  EXPECT_TRUE(runTask(fullscreen_io::toggle()));
  EXPECT_TRUE(host.isFullScreen());
  EXPECT_FALSE(runTask(fullscreen_io::toggle()));
}

TEST(Fullscreen, WithoutAWindowToggleFails) {
  engine::Engine engine;
  runTask(fullscreen_io::initWindow());
  EXPECT_THROW(runTask(fullscreen_io::toggle()), std::runtime_error);
}

TEST(DeviceName, DropsATrailingDotLocal) {
  struct Case {
    const char* host;
    const char* name;
  } cases[] = {
      {"studio.local", "studio"},  {"studio", "studio"},           {".local", "macos"},
      {"", "macos"},               {"studio.LOCAL", "studio.LOCAL"}, {"a.local.local", "a.local"},
      {"local", "local"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform_info_io::deviceNameFrom(c.host), c.name) << c.host;
  EXPECT_FALSE(platform_info_io::deviceName().isEmpty());
}

}  // namespace
