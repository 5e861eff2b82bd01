// The drawing overlay on a real X server without a compositor, at the
// device-pixel ratio the program runs with: runner_x11_tests at 1, and
// runner_x11_scale2_tests at 2 (Xft.dpi 192). Positions here are device
// pixels, what the screen shows.
#include <set>

#include <QScreen>

#include "tests/runner/runner_fixture.h"
#include "tests/runner/x11_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

using engine::Value;
using engine::ValueList;
using kelo::test::waitUntil;

const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(Qt::white);

Value points(std::initializer_list<double> xs) {
  ValueList l;
  for (double x : xs) l.emplace_back(x);
  return Value(l);
}

// The ratio the desktop asks for: Xft.dpi / 96.
qreal desktopScale() {
  const QByteArray dpi = qgetenv("KELO_TEST_XFT_DPI");
  return dpi.isEmpty() ? 1.0 : dpi.toDouble() / 96.0;
}

struct X11OverlayTest : X11Fixture {
  QWidget* draw(std::int64_t id, Value pts, std::int64_t color, double width) {
    call("draw", msg({{"id", id}, {"pts", std::move(pts)}, {"c", color}, {"w", width}}));
    return injector.overlay().window();
  }
  // The colours of a row or column of the screen, each once.
  static std::set<QRgb> colours(QRect line) {
    const QImage image = grab(line);
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y) & 0xFFFFFF);
    return seen;
  }
};

std::set<QRgb> rgb(std::initializer_list<QColor> colours) {
  std::set<QRgb> s;
  for (const QColor& c : colours) s.insert(c.rgb() & 0xFFFFFF);
  return s;
}

TEST_F(X11OverlayTest, StrokesShowOverTheChosenMonitorPassClicksAndFadeAway) {
  // A white window on the right monitor, under where the stroke will be.
  PlainWindow below(QRect(700, 450, 500, 300));
  ASSERT_TRUE(below.showAndWait());
  const QPoint strokeAt(960, 600);  // centre of the right monitor
  const QPoint beside(760, 500);    // on the monitor, away from the stroke

  chooseDisplay(monitor(1));
  QWidget* window = draw(1, points({0.4, 0.5, 0.6, 0.5}), 0x00FF00, 24);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->devicePixelRatio(), desktopScale());
  // The window covers the monitor's device pixels at any ratio.
  ASSERT_TRUE(waitUntil([&] { return nativeGeometry(window) == QRect(640, 400, 640, 400); }))
      << "at " << nativeGeometry(window).x() << "," << nativeGeometry(window).y() << " "
      << nativeGeometry(window).width() << "x" << nativeGeometry(window).height();
  ASSERT_TRUE(waitUntil([&] { return pixel(strokeAt) == kGreen; }));
  // Round cap: the stroke reaches half its width beyond its last point.
  EXPECT_EQ(pixel(QPoint(640 + 384 + 10, 600)), kGreen);
  // Only the stroke covers the screen: beside it the window below shows, and
  // across its edges every pixel is the stroke's or the window's below.
  EXPECT_EQ(pixel(beside), kWhite);
  EXPECT_EQ(pixel(QPoint(960, 640)), kWhite);
  EXPECT_EQ(colours(QRect(960, 560, 1, 80)), rgb({kGreen, kWhite}));
  EXPECT_EQ(colours(QRect(860, 600, 200, 1)), rgb({kGreen, kWhite}));

  // A click on the stroke reaches the window underneath.
  call("inject", msg({{"t", "mm"}, {"x", 0.5}, {"y", 0.5}}));
  call("inject", msg({{"t", "md"}}));
  call("inject", msg({{"t", "mu"}}));
  ASSERT_TRUE(waitUntil([&] { return !below.presses().empty(); }));
  EXPECT_EQ(below.presses().front(), strokeAt);

  // Finished and four seconds on: the stroke goes and the window hides.
  call("draw", msg({{"id", 1}, {"pts", Value(ValueList{})}, {"end", true}}));
  system.offset += 4.0;
  ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
  EXPECT_FALSE(injector.overlay().fading());
  EXPECT_TRUE(waitUntil([&] { return pixel(strokeAt) == kWhite; }));
}

TEST_F(X11OverlayTest, AStrokeThatFadesAwayLeavesNothingWhileOthersStay) {
  PlainWindow below(QRect(0, 0, 640, 800));
  ASSERT_TRUE(below.showAndWait());
  chooseDisplay(monitor(0));
  // A green line across and a blue one down the left monitor, crossing at (320, 240).
  draw(1, points({0.2, 0.3, 0.8, 0.3}), 0x00FF00, 16);
  draw(2, points({0.5, 0.1, 0.5, 0.9}), 0x0000FF, 16);
  ASSERT_TRUE(waitUntil([&] { return pixel(QPoint(200, 240)) == kGreen && pixel(QPoint(320, 600)) == kBlue; }));
  const QRect acrossGreen(150, 200, 1, 80), alongGreen(100, 240, 440, 1);
  EXPECT_EQ(colours(acrossGreen), rgb({kGreen, kWhite}));

  // In its last second the green line fades: without a compositor it darkens.
  call("draw", msg({{"id", 1}, {"pts", points({})}, {"end", true}}));
  system.offset += 3.5;
  ASSERT_TRUE(waitUntil([&] { return pixel(QPoint(200, 240)) != kGreen; }));
  const QColor faded = pixel(QPoint(200, 240));
  EXPECT_EQ(faded.red(), 0);
  EXPECT_EQ(faded.blue(), 0);
  EXPECT_GT(faded.green(), 0);
  EXPECT_LT(faded.green(), 255);

  // Gone: where it lay the window below shows again, the blue line crosses it
  // unbroken, and the overlay stays for the blue line.
  system.offset += 0.6;
  ASSERT_TRUE(waitUntil([&] { return pixel(QPoint(200, 240)) == kWhite; }));
  EXPECT_EQ(colours(acrossGreen), rgb({kWhite}));
  EXPECT_EQ(colours(alongGreen), rgb({kBlue, kWhite}));
  EXPECT_EQ(pixel(QPoint(320, 240)), kBlue);
  EXPECT_TRUE(injector.overlay().window()->isVisible());
  call("draw", msg({{"t", "drawClear"}}));
}

TEST_F(X11OverlayTest, TheNextStrokeFollowsTheChosenDisplay) {
  chooseDisplay(monitor(1));
  QWidget* window = draw(1, points({0.75, 0.75}), 0xFF0000, 10);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return nativeGeometry(window) == QRect(640, 400, 640, 400); }));
  // Past the middle of the monitor, where it belongs.
  EXPECT_TRUE(waitUntil([&] { return pixel(QPoint(640 + 480, 400 + 300)) == QColor(255, 0, 0); }));

  chooseDisplay(monitor(0));
  draw(2, points({0.75, 0.75}), 0x0000FF, 10);
  ASSERT_TRUE(waitUntil([&] { return nativeGeometry(window) == QRect(0, 0, 640, 800); }));
  EXPECT_TRUE(waitUntil([&] { return pixel(QPoint(480, 600)) == kBlue; }));
  call("draw", msg({{"t", "drawClear"}}));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(X11OverlayTest, AClearLeavesNoStrokeBehindForTheNextOne) {
  PlainWindow below(QRect(0, 0, 640, 800));
  ASSERT_TRUE(below.showAndWait());
  chooseDisplay(monitor(0));
  draw(1, points({0.1, 0.1, 0.9, 0.9}), 0x00FF00, 12);
  ASSERT_TRUE(waitUntil([&] { return pixel(QPoint(320, 400)) == kGreen; }));
  call("draw", msg({{"t", "drawClear"}}));
  draw(2, points({0.1, 0.9, 0.2, 0.9}), 0x0000FF, 12);
  ASSERT_TRUE(waitUntil([&] { return pixel(QPoint(100, 720)) == kBlue; }));
  EXPECT_EQ(colours(QRect(280, 400, 80, 1)), rgb({kWhite}));
  call("draw", msg({{"t", "drawClear"}}));
}

}  // namespace
}  // namespace kelo::runner::test
