// The drawing overlay's stroke model, fade and window, through the recording backend.
#include <QBitmap>

#include "tests/runner/runner_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

using engine::Value;
using engine::ValueList;

Value points(std::initializer_list<double> xs) {
  ValueList l;
  for (double x : xs) l.emplace_back(x);
  return Value(l);
}

struct DrawOverlayTest : ::testing::Test {
  RecordingSystem system;
  DrawOverlay overlay{system};

  DrawOverlayTest() {
    system.screenList = {{DisplayId{1}, QRect(0, 0, 1440, 900)}, {DisplayId{7}, QRect(1440, 0, 1280, 1024)}};
  }
  std::map<std::int64_t, Stroke>& strokes() { return overlay.view().strokes; }
  // Waits for the fade timer's next tick.
  void nextTick() {
    const int before = system.nowCalls;
    ASSERT_TRUE(kelo::test::waitUntil([&] { return system.nowCalls > before || !overlay.fading(); }));
  }
};

TEST_F(DrawOverlayTest, PointsComeInPairsAndATrailingNumberIsDropped) {
  const struct {
    Value pts;
    std::vector<QPointF> expected;
  } cases[] = {
      {points({0.1, 0.2, 0.3}), {{0.1, 0.2}}},
      {points({}), {}},
      {points({0.5}), {}},
      {points({0.1, 0.2, 0.3, 0.4}), {{0.1, 0.2}, {0.3, 0.4}}},
      {Value(ValueList{Value(1), Value(0)}), {{1, 0}}},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    overlay.handle(msg({{"id", ++id}, {"pts", c.pts}}), 1);
    ASSERT_TRUE(strokes().count(id));
    EXPECT_EQ(strokes()[id].points, c.expected) << c.pts.debugString();
  }
}

TEST_F(DrawOverlayTest, MessagesWithoutUsableIdOrPointsAreIgnored) {
  const Value cases[] = {
      msg({{"pts", points({0.1, 0.2})}}),
      msg({{"id", 1}}),
      msg({{"id", "1"}, {"pts", points({0.1, 0.2})}}),
      msg({{"id", 1.5}, {"pts", points({0.1, 0.2})}}),
      msg({{"id", 1}, {"pts", Value(ValueList{Value(0.1), Value("0.2")})}}),
      msg({{"id", 1}, {"pts", "0.1,0.2"}}),
  };
  for (const auto& m : cases) overlay.handle(m, 1);
  EXPECT_TRUE(strokes().empty());
  EXPECT_EQ(overlay.window(), nullptr);
  EXPECT_FALSE(overlay.fading());
}

TEST_F(DrawOverlayTest, ColourAndWidthAreFixedByTheFirstMessage) {
  const struct {
    Value message;
    QColor color;
    double width;
  } cases[] = {
      {msg({{"id", 1}, {"pts", points({})}}), QColor(255, 59, 48), 4.0},
      {msg({{"id", 2}, {"pts", points({})}, {"c", 0x00FF00}, {"w", 9}}), QColor(0, 255, 0), 9.0},
      {msg({{"id", 3}, {"pts", points({})}, {"c", std::int64_t{0x7F0000FF}}, {"w", 2.5}}), QColor(0, 0, 255), 2.5},
      {msg({{"id", 4}, {"pts", points({})}, {"c", "0x00FF00"}, {"w", "9"}}), QColor(255, 59, 48), 4.0},
      {msg({{"id", 5}, {"pts", points({})}, {"c", 255.0}, {"w", true}}), QColor(0, 0, 255), 4.0},
  };
  for (const auto& c : cases) {
    overlay.handle(c.message, 1);
    const std::int64_t id = c.message.find("id")->asInt();
    EXPECT_EQ(strokes()[id].color, c.color) << c.message.debugString();
    EXPECT_EQ(strokes()[id].width, c.width) << c.message.debugString();
  }
  overlay.handle(msg({{"id", 2}, {"pts", points({0.5, 0.5})}, {"c", 0xFF0000}, {"w", 30}}), 1);
  EXPECT_EQ(strokes()[2].color, QColor(0, 255, 0));
  EXPECT_EQ(strokes()[2].width, 9.0);
  EXPECT_EQ(strokes()[2].points.size(), 1u);
}

TEST_F(DrawOverlayTest, AFinishedStrokeStaysOpaqueThreeSecondsThenFades) {
  Stroke s;
  EXPECT_EQ(s.alphaAt(1e9), 1.0);
  s.endedAt = 100.0;
  const std::pair<double, double> cases[] = {{100, 1}, {103, 1}, {103.5, 0.5}, {103.75, 0.25}, {104, 0}, {110, 0}};
  for (auto [now, alpha] : cases) EXPECT_DOUBLE_EQ(s.alphaAt(now), alpha) << now;
}

TEST_F(DrawOverlayTest, EndStartsTheFadeAndATickRemovesTheStrokeAfterFourSeconds) {
  overlay.handle(msg({{"id", 1}, {"pts", points({0.1, 0.1})}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.2, 0.2})}, {"end", "yes"}}), 1);
  ASSERT_NE(overlay.window(), nullptr);
  EXPECT_TRUE(overlay.window()->isVisible());
  EXPECT_TRUE(overlay.fading());
  EXPECT_FALSE(strokes()[2].endedAt);  // "end" that is not a Boolean

  const double t = system.clock;
  overlay.handle(msg({{"id", 2}, {"pts", points({})}, {"end", true}}), 1);
  EXPECT_EQ(strokes()[2].endedAt, t);

  system.clock = t + 3.9;
  nextTick();
  EXPECT_TRUE(strokes().count(2));
  // Finishing again restarts the fade; a message without "end" keeps the time.
  overlay.handle(msg({{"id", 2}, {"pts", points({0.3, 0.3})}, {"end", true}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.4, 0.4})}}), 1);
  EXPECT_EQ(strokes()[2].endedAt, t + 3.9);
  system.clock = t + 7.8;
  nextTick();
  EXPECT_TRUE(strokes().count(2));
  system.clock = t + 7.9;
  nextTick();
  EXPECT_FALSE(strokes().count(2));
  // The unfinished stroke keeps the window up and the timer running.
  EXPECT_TRUE(strokes().count(1));
  EXPECT_TRUE(overlay.fading());
  EXPECT_TRUE(overlay.window()->isVisible());

  overlay.handle(msg({{"id", 1}, {"pts", points({})}, {"end", true}}), 1);
  system.clock += 4.0;
  ASSERT_TRUE(kelo::test::waitUntil([&] { return !overlay.fading(); }));
  EXPECT_TRUE(strokes().empty());
  EXPECT_FALSE(overlay.window()->isVisible());
}

TEST_F(DrawOverlayTest, DrawClearHidesAndMakesNoWindow) {
  overlay.handle(msg({{"t", "drawClear"}}), 1);
  EXPECT_EQ(overlay.window(), nullptr);
  overlay.handle(msg({{"id", 1}, {"pts", points({0.1, 0.1})}}), 1);
  ASSERT_TRUE(overlay.window() && overlay.window()->isVisible());
  // "t" other than "drawClear" is a stroke message.
  overlay.handle(msg({{"t", "draw"}, {"id", 2}, {"pts", points({0.1, 0.1})}}), 1);
  EXPECT_EQ(strokes().size(), 2u);
  overlay.handle(msg({{"t", "drawClear"}, {"id", 3}, {"pts", points({0.1, 0.1})}}), 1);
  EXPECT_TRUE(strokes().empty());
  EXPECT_FALSE(overlay.window()->isVisible());
  EXPECT_FALSE(overlay.fading());
  // The next stroke brings the same window back.
  QWidget* window = overlay.window();
  overlay.handle(msg({{"id", 4}, {"pts", points({0.1, 0.1})}}), 1);
  EXPECT_EQ(overlay.window(), window);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(DrawOverlayTest, TheWindowCoversTheChosenDisplayOrTheMainScreen) {
  const struct {
    DisplayId display;
    QRect frame;
  } cases[] = {
      {7, QRect(1440, 0, 1280, 1024)},
      {1, QRect(0, 0, 1440, 900)},
      {12345, QRect(0, 0, 1440, 900)},  // no such screen: the main one
      {7, QRect(1440, 0, 1280, 1024)},
  };
  for (const auto& c : cases) {
    overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.5})}}), c.display);
    EXPECT_EQ(overlay.window()->geometry(), c.frame) << c.display;
    EXPECT_TRUE(overlay.window()->isVisible());
  }
  const Qt::WindowFlags flags = overlay.window()->windowFlags();
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
}

TEST_F(DrawOverlayTest, WithoutScreensTheStrokeIsStillKeptAndFades) {
  system.screenList.clear();
  system.main.reset();
  overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.5})}, {"end", true}}), 1);
  EXPECT_EQ(overlay.window(), nullptr);
  EXPECT_EQ(strokes().size(), 1u);
  system.clock += 4.0;
  ASSERT_TRUE(kelo::test::waitUntil([&] { return !overlay.fading(); }));
  EXPECT_TRUE(strokes().empty());
}

TEST_F(DrawOverlayTest, StrokesAreDrawnWithRoundCapsAndALonePointIsADot) {
  overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.5})}, {"c", 0x00FF00}, {"w", 20}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.1, 0.1, 0.3, 0.1})}, {"c", 0x0000FF}, {"w", 10}}), 1);
  const QImage image = overlay.view().render(QSize(200, 100));
  EXPECT_EQ(image.pixelColor(100, 50), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(100, 57), QColor(0, 255, 0));  // the dot's radius is half the width
  EXPECT_EQ(image.pixelColor(100, 62).alpha(), 0);
  EXPECT_EQ(image.pixelColor(40, 10), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(17, 10), QColor(0, 0, 255));  // round cap beyond the end point
  EXPECT_EQ(image.pixelColor(12, 10).alpha(), 0);

  // A fading stroke is painted with its alpha.
  overlay.handle(msg({{"id", 1}, {"pts", points({})}, {"end", true}}), 1);
  system.clock += 3.5;
  const QImage faded = overlay.view().render(QSize(200, 100));
  EXPECT_NEAR(faded.pixelColor(100, 50).alphaF(), 0.5, 0.01);
}

TEST_F(DrawOverlayTest, WithoutACompositorTheWindowTakesTheShapeOfItsStrokes) {
  system.compositingManager = false;
  overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.5})}, {"w", 20}}), 1);
  const QRegion mask = overlay.window()->mask();
  EXPECT_TRUE(mask.contains(QPoint(720, 450)));
  EXPECT_FALSE(mask.contains(QPoint(720, 480)));
  EXPECT_FALSE(mask.contains(QPoint(10, 10)));
  // A stroke without points shapes the window to nothing, not to all of it.
  overlay.handle(msg({{"t", "drawClear"}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({})}}), 1);
  EXPECT_FALSE(overlay.window()->mask().isEmpty());
  EXPECT_FALSE(overlay.window()->mask().intersects(QRect(0, 0, 1440, 900)));

  system.compositingManager = true;
  overlay.handle(msg({{"id", 2}, {"pts", points({0.1, 0.1})}}), 1);
  EXPECT_TRUE(overlay.window()->mask().isEmpty());
}

TEST_F(DrawOverlayTest, OddWidthsAndPositionsDoNotBreakDrawing) {
  overlay.handle(msg({{"id", 1}, {"pts", points({-5, 1e9, 0.5, 0.5})}, {"w", -3}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.2, 0.2})}, {"w", 0}}), 1);
  overlay.handle(msg({{"id", 3}, {"pts", points({0.2, 0.2, 0.3, 0.3})}, {"w", 1e6}}), 1);
  const QImage image = overlay.view().render(QSize(100, 100));
  EXPECT_EQ(image.size(), QSize(100, 100));
}

}  // namespace
}  // namespace kelo::runner::test
