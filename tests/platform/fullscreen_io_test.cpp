/*
 * Checks that fullscreen_io flips a real QWindow in and out of full screen, with toggle returning
 * the new state. initWindow is given a function that supplies the window rather than the window
 * itself. A source that yields null makes toggle throw, and an empty source makes initWindow
 * throw. It also checks how platform_info_io turns a host name into a device name.
 */
#include "app/platform/fullscreen_io.h"

#include <QWindow>
#include <gtest/gtest.h>

#include "app/platform/platform_info_io.h"
#include "tests/support/qt_test_main.h"

using namespace kelo;
using kelo::test::runTask;

namespace {

TEST(Fullscreen, ToggleSwitchesTheMainWindowAndReportsTheNewState) {
  QWindow window;
  window.show();
  // initWindow has to run before toggle. It keeps the source, so the window is looked up only when
  // needed.
  runTask(fullscreen_io::initWindow([&] { return &window; }));
  ASSERT_FALSE(window.windowStates() & Qt::WindowFullScreen);
  EXPECT_TRUE(runTask(fullscreen_io::toggle()));
  EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);
  EXPECT_FALSE(runTask(fullscreen_io::toggle()));
  EXPECT_FALSE(window.windowStates() & Qt::WindowFullScreen);
}

TEST(Fullscreen, WithoutAWindowToggleFails) {
  runTask(fullscreen_io::initWindow([] { return nullptr; }));
  EXPECT_THROW(runTask(fullscreen_io::toggle()), std::runtime_error);
}

TEST(Fullscreen, InitWindowNeedsAWindowSource) {
  EXPECT_THROW(runTask(fullscreen_io::initWindow({})), std::runtime_error);
}

// Only a trailing lowercase ".local" is cut, and only once. A name that ends up empty ("" or
// ".local") becomes "macos", and "local" without the dot stays as it is.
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
