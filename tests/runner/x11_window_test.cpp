// The main window on a real X server.
#include <QWindow>

#include "engine/engine.h"
#include "runner/main_window.h"
#include "tests/runner/x11_fixture.h"
#include "tests/support/qt_test_main.h"

#include <X11/Xutil.h>

namespace kelo::runner::test {
namespace {

using X11MainWindowTest = X11Fixture;

TEST_F(X11MainWindowTest, TheWindowManagerPlacesTheMainWindowAtItsOwnSize) {
  engine::Engine engine;
  MainWindow window(system, engine);
  window.show();
  ASSERT_TRUE(kelo::test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
  // No position of the program's own choosing, neither as the user's nor as
  // the program's: where the window opens is the window manager's call.
  EXPECT_EQ(sizeHintFlags(&window) & (USPosition | PPosition), 0);
  EXPECT_EQ(window.size(), QSize(1100, 720));
}

}  // namespace
}  // namespace kelo::runner::test
