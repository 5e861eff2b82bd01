// The drawing overlay on a real X server without a compositor.
#include "tests/runner/runner_fixture.h"
#include "tests/runner/x11_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

using engine::Value;
using engine::ValueList;
using kelo::test::waitUntil;

using X11OverlayTest = X11Fixture;

TEST_F(X11OverlayTest, StrokesShowOverTheChosenMonitorPassClicksAndFadeAway) {
  // A white window on the right monitor, under where the stroke will be.
  RecorderWindow below(QRect(700, 450, 500, 300));
  ASSERT_TRUE(below.showAndWait(false));
  const QPoint strokeAt(960, 600);  // centre of the right monitor
  const QPoint beside(760, 500);    // on the monitor, away from the stroke

  chooseDisplay(monitor(1));
  call("draw", msg({{"id", 1}, {"pts", Value(ValueList{Value(0.4), Value(0.5), Value(0.6), Value(0.5)})},
                    {"c", 0x00FF00}, {"w", 24}}));
  QWidget* window = injector.overlay().window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->geometry(), QRect(640, 400, 640, 400));
  ASSERT_TRUE(waitUntil([&] { return pixel(strokeAt) == QColor(0, 255, 0); }));
  // Round cap: the stroke reaches half its width beyond its last point.
  EXPECT_EQ(pixel(QPoint(640 + 384 + 10, 600)), QColor(0, 255, 0));
  // Only the stroke covers the screen: beside it the window below shows.
  EXPECT_EQ(pixel(beside), QColor(Qt::white));
  EXPECT_EQ(pixel(QPoint(960, 640)), QColor(Qt::white));

  // A click on the stroke reaches the window underneath.
  call("inject", msg({{"t", "mm"}, {"x", 0.5}, {"y", 0.5}}));
  call("inject", msg({{"t", "md"}}));
  call("inject", msg({{"t", "mu"}}));
  ASSERT_TRUE(waitUntil([&] { return below.mouse.size() >= 2; }));
  EXPECT_EQ(below.mouse[0].type, QEvent::MouseButtonPress);
  EXPECT_EQ(below.mouse[0].global, strokeAt);

  // Finished and four seconds on: the stroke goes and the window hides.
  call("draw", msg({{"id", 1}, {"pts", Value(ValueList{})}, {"end", true}}));
  system.offset += 4.0;
  ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
  EXPECT_FALSE(injector.overlay().fading());
  EXPECT_TRUE(waitUntil([&] { return pixel(strokeAt) == QColor(Qt::white); }));
}

TEST_F(X11OverlayTest, TheNextStrokeFollowsTheChosenDisplay) {
  chooseDisplay(monitor(1));
  call("draw", msg({{"id", 1}, {"pts", Value(ValueList{Value(0.5), Value(0.5)})}}));
  QWidget* window = injector.overlay().window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->geometry(), QRect(640, 400, 640, 400));
  chooseDisplay(monitor(0));
  call("draw", msg({{"id", 2}, {"pts", Value(ValueList{Value(0.5), Value(0.5)})}, {"c", 0x0000FF}, {"w", 10}}));
  EXPECT_EQ(window->geometry(), QRect(0, 0, 640, 800));
  EXPECT_TRUE(waitUntil([&] { return pixel(QPoint(320, 400)) == QColor(0, 0, 255); }));
  call("draw", msg({{"t", "drawClear"}}));
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace kelo::runner::test
