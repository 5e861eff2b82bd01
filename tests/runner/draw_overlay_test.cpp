// The drawing overlay's stroke model, fade and window, through the recording backend.
#include <functional>

#include <QBitmap>
#include <QPaintEvent>

#include "tests/runner/runner_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

using engine::Value;
using engine::ValueList;

// A flat list of numbers, read by the overlay as x, y pairs.
Value points(std::initializer_list<double> xs) {
  ValueList l;
  for (double x : xs) l.emplace_back(x);
  return Value(l);
}

struct DrawOverlayTest : ::testing::Test {
  RecordingSystem system;
  // Declared after system, so the system already exists when the overlay is built from it.
  DrawOverlay overlay{system};

  DrawOverlayTest() {
    // Display 1 sits at the origin at 1440×900, and display 7 lies to its right at 1280×1024. The
    // frames and pixel positions below come from these.
    system.screenList = {{DisplayId{1}, QRect(0, 0, 1440, 900)}, {DisplayId{7}, QRect(1440, 0, 1280, 1024)}};
  }
  // Strokes are keyed by the message's "id".
  std::map<std::int64_t, Stroke>& strokes() { return overlay.view().strokes; }
  // Waits for the fade timer's next tick.
  void nextTick() {
    const int before = overlay.fadeTicks();
    // Also stops if the fade ends, since then no further tick will come.
    ASSERT_TRUE(kelo::test::waitUntil([&] { return overlay.fadeTicks() > before || !overlay.fading(); }));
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
  // A fresh id per case, so no case adds points to the stroke of another.
  std::int64_t id = 0;
  for (const auto& c : cases) {
    overlay.handle(msg({{"id", ++id}, {"pts", c.pts}}), 1);
    ASSERT_TRUE(strokes().count(id));
    EXPECT_EQ(strokes()[id].points, c.expected) << c.pts.debugString();
  }
}

TEST_F(DrawOverlayTest, MessagesWithoutUsableIdOrPointsAreIgnored) {
  // Each is ignored: no id, no pts, a string id, a fractional id, a non-number inside pts, and pts
  // as a string. Nothing is stored, no window appears and no fade timer runs.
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
  // The default is colour (255, 59, 48) at width 4. An integer "c" is read as 0xRRGGBB; the top
  // byte of 0x7F0000FF is dropped, giving blue. String values are ignored. A double 255.0 counts
  // as a colour, while a Boolean width does not.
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
  // A later message for stroke 2 with a new colour and width changes neither; it only adds its
  // point.
  overlay.handle(msg({{"id", 2}, {"pts", points({0.5, 0.5})}, {"c", 0xFF0000}, {"w", 30}}), 1);
  EXPECT_EQ(strokes()[2].color, QColor(0, 255, 0));
  EXPECT_EQ(strokes()[2].width, 9.0);
  EXPECT_EQ(strokes()[2].points.size(), 1u);
}

TEST_F(DrawOverlayTest, AFinishedStrokeStaysOpaqueThreeSecondsThenFades) {
  Stroke s;
  // A stroke with no end time stays opaque for good.
  EXPECT_EQ(s.alphaAt(1e9), 1.0);
  s.endedAt = 100.0;
  // Opaque for 3 seconds after endedAt, then linear down to 0 over one second. At 103.5 the alpha
  // is 0.5, and from 104 on it is 0.
  const std::pair<double, double> cases[] = {{100, 1}, {103, 1}, {103.5, 0.5}, {103.75, 0.25}, {104, 0}, {110, 0}};
  for (auto [now, alpha] : cases) EXPECT_DOUBLE_EQ(s.alphaAt(now), alpha) << now;
}

TEST_F(DrawOverlayTest, EndStartsTheFadeAndATickRemovesTheStrokeAfterFourSeconds) {
  overlay.handle(msg({{"id", 1}, {"pts", points({0.1, 0.1})}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.2, 0.2})}, {"end", "yes"}}), 1);
  ASSERT_NE(overlay.window(), nullptr);
  // The window shows and the fade timer runs as soon as any stroke exists, before any stroke ends.
  EXPECT_TRUE(overlay.window()->isVisible());
  EXPECT_TRUE(overlay.fading());
  EXPECT_FALSE(strokes()[2].endedAt);  // "end" that is not a Boolean

  // The end time is the system clock at the moment the message is handled.
  const double t = system.clock;
  overlay.handle(msg({{"id", 2}, {"pts", points({})}, {"end", true}}), 1);
  EXPECT_EQ(strokes()[2].endedAt, t);

  // At 3.9 seconds the stroke is still there, since removal needs 4.
  system.clock = t + 3.9;
  nextTick();
  EXPECT_TRUE(strokes().count(2));
  // Finishing again restarts the fade; a message without "end" keeps the time.
  overlay.handle(msg({{"id", 2}, {"pts", points({0.3, 0.3})}, {"end", true}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.4, 0.4})}}), 1);
  EXPECT_EQ(strokes()[2].endedAt, t + 3.9);
  // 7.8 is 3.9 seconds after the restart at t + 3.9, so the stroke is kept. 7.9 is past 4 seconds,
  // so it goes.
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
  // Once the last stroke has ended and 4 seconds pass, the timer stops and the window hides.
  ASSERT_TRUE(kelo::test::waitUntil([&] { return !overlay.fading(); }));
  EXPECT_TRUE(strokes().empty());
  EXPECT_FALSE(overlay.window()->isVisible());
}

TEST_F(DrawOverlayTest, DrawClearHidesAndMakesNoWindow) {
  // With no strokes yet, clearing creates no window.
  overlay.handle(msg({{"t", "drawClear"}}), 1);
  EXPECT_EQ(overlay.window(), nullptr);
  overlay.handle(msg({{"id", 1}, {"pts", points({0.1, 0.1})}}), 1);
  ASSERT_TRUE(overlay.window() && overlay.window()->isVisible());
  // "t" other than "drawClear" is a stroke message.
  overlay.handle(msg({{"t", "draw"}, {"id", 2}, {"pts", points({0.1, 0.1})}}), 1);
  EXPECT_EQ(strokes().size(), 2u);
  // With "t" set to "drawClear", the message's id and pts are ignored: all strokes go, the window
  // hides and the timer stops.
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
  // Frameless, kept on top, and letting input pass through.
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
}

TEST_F(DrawOverlayTest, WithoutScreensTheStrokeIsStillKeptAndFades) {
  system.screenList.clear();
  system.main.reset();
  // With neither a screen list nor a main screen there is no window, but the stroke is kept and
  // fades on the clock.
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
  // At 200×100, the point (0.5, 0.5) lands on (100, 50) with radius 10. The line runs from (20,
  // 10) to (60, 10) with half-width 5, so its cap reaches x 15.
  const QImage image = overlay.view().render(QSize(200, 100));
  EXPECT_EQ(image.pixelColor(100, 50), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(100, 57), QColor(0, 255, 0));  // the dot's radius is half the width
  EXPECT_EQ(image.pixelColor(100, 62).alpha(), 0);
  EXPECT_EQ(image.pixelColor(40, 10), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(17, 10), QColor(0, 0, 255));  // round cap beyond the end point
  EXPECT_EQ(image.pixelColor(12, 10).alpha(), 0);

  // A fading stroke is painted with its alpha.
  overlay.handle(msg({{"id", 1}, {"pts", points({})}, {"end", true}}), 1);
  // Ended and then 3.5 seconds on, so its alpha is 0.5.
  system.clock += 3.5;
  const QImage faded = overlay.view().render(QSize(200, 100));
  EXPECT_NEAR(faded.pixelColor(100, 50).alphaF(), 0.5, 0.01);
}

TEST_F(DrawOverlayTest, WithoutACompositorTheWindowTakesTheShapeOfItsStrokes) {
  system.compositingManager = false;
  // The point lands on (720, 450) of 1440×900. A width of 20 reaches down to 460, so 480 lies
  // outside the shape.
  overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.5})}, {"w", 20}}), 1);
  const QRegion mask = overlay.window()->mask();
  EXPECT_TRUE(mask.contains(QPoint(720, 450)));
  EXPECT_FALSE(mask.contains(QPoint(720, 480)));
  EXPECT_FALSE(mask.contains(QPoint(10, 10)));
  // A stroke without points shapes the window to nothing, not to all of it.
  overlay.handle(msg({{"t", "drawClear"}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({})}}), 1);
  // The shape is not empty, yet it misses the whole screen, which leaves the window no visible
  // area.
  EXPECT_FALSE(overlay.window()->mask().isEmpty());
  EXPECT_FALSE(overlay.window()->mask().intersects(QRect(0, 0, 1440, 900)));

  // A compositor that starts while the window shows is followed at the fade
  // timer's next step; one that stops while it is hidden, when it shows again.
  system.compositingManager = true;
  overlay.handle(msg({{"id", 2}, {"pts", points({0.1, 0.1})}}), 1);
  nextTick();
  EXPECT_FALSE(overlay.view().shaped());
  // After the switch, shaping is off and the window carries no mask.
  EXPECT_TRUE(overlay.window()->mask().isEmpty());
  overlay.handle(msg({{"t", "drawClear"}}), 1);
  system.compositingManager = false;
  overlay.handle(msg({{"id", 3}, {"pts", points({0.5, 0.5})}, {"w", 20}}), 1);
  // Compositing stopped while the window was hidden, so showing it again shapes it once more.
  EXPECT_TRUE(overlay.window()->mask().contains(QPoint(720, 450)));
  EXPECT_FALSE(overlay.window()->mask().contains(QPoint(10, 10)));
}

// Every change redraws only part of the view and of the window's shape; after
// each the shape must still be exactly the pixels the strokes cover, with no
// pixel left over from a stroke that moved on, faded away or was cleared.
TEST_F(DrawOverlayTest, TheShapeStaysExactlyThePaintedPixelsThroughEveryChange) {
  system.compositingManager = false;
  // 24 points from x 0.05 to 0.855 in steps of 0.035, with y alternating between 0.85 and 0.7.
  auto zigzag = [] {
    ValueList l;
    for (int i = 0; i < 24; ++i) {
      l.emplace_back(0.05 + 0.035 * i);
      l.emplace_back(i % 2 ? 0.7 : 0.85);
    }
    return Value(l);
  };
  const struct {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"a dot", [&] { overlay.handle(msg({{"id", 1}, {"pts", points({0.2, 0.2})}, {"w", 10}}), 1); }},
      {"the dot grows into a line", [&] { overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.3, 0.6, 0.6})}}), 1); }},
      {"a crossing line", [&] { overlay.handle(msg({{"id", 2}, {"pts", points({0.1, 0.5, 0.9, 0.5})}, {"w", 6}}), 1); }},
      {"a long winding line", [&] { overlay.handle(msg({{"id", 3}, {"pts", zigzag()}, {"w", 3}}), 1); }},
      {"the first fades",
       [&] {
         overlay.handle(msg({{"id", 1}, {"pts", points({})}, {"end", true}}), 1);
         system.clock += 3.5;
         nextTick();
       }},
      {"the first is gone",
       [&] {
         system.clock += 0.6;
         nextTick();
         ASSERT_FALSE(strokes().count(1));
       }},
      {"the crossing line fades and is finished again",
       [&] {
         overlay.handle(msg({{"id", 2}, {"pts", points({})}, {"end", true}}), 1);
         system.clock += 3.6;
         nextTick();
         overlay.handle(msg({{"id", 2}, {"pts", points({0.95, 0.45})}, {"end", true}}), 1);
       }},
      {"another display", [&] { overlay.handle(msg({{"id", 4}, {"pts", points({0.3, 0.3, 0.31, 0.9})}}), 7); }},
      {"a line leaving the view", [&] { overlay.handle(msg({{"id", 4}, {"pts", points({1.5, 2.0})}}), 7); }},
      {"cleared", [&] { overlay.handle(msg({{"t", "drawClear"}}), 7); }},
      {"drawn again", [&] { overlay.handle(msg({{"id", 5}, {"pts", points({0.4, 0.4, 0.6, 0.4})}}), 7); }},
  };
  for (const auto& step : steps) {
    step.act();
    QWidget* window = overlay.window();
    ASSERT_NE(window, nullptr);
    // The strokes are rendered at window size and their alpha mask is turned into a region. Parts
    // of the mask outside the window are cut off before comparing, as with the line leaving the
    // view.
    const QImage painted = overlay.view().render(window->size(), true);
    const QRegion expected(QBitmap::fromImage(painted.createAlphaMask()));
    EXPECT_EQ(window->mask() & window->rect(), expected) << step.what;
  }
}

// A message or a fade step repaints what it changed, not the whole screen.
TEST_F(DrawOverlayTest, EachChangeRepaintsOnlyItsArea) {
  struct PaintLog : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      // Gathers every painted region and returns false, so the view still paints.
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } log;
  overlay.handle(msg({{"id", 1}, {"pts", points({0.5, 0.5})}}), 1);
  // Installed after the first stroke, so that stroke's own first paint is not logged.
  overlay.view().installEventFilter(&log);
  // What is painted during the step, and a tiny repaint of its own after it:
  // the next paint covers that and whatever the step left to paint.
  const QRect marker(0, 0, 1, 1);
  auto repainted = [&](const std::function<void()>& act) {
    log.painted = QRegion();
    act();
    overlay.view().update(marker);
    EXPECT_TRUE(kelo::test::waitUntil([&] { return log.painted.contains(marker); }));
    return log.painted - marker;
  };
  // An empty step first, to flush paints still pending from the first stroke.
  repainted([] {});
  // The first point is (720, 450) on 1440x900; a pen 4 wide reaches 2 pixels,
  // the repaint a few more.
  const struct {
    const char* what;
    std::function<void()> act;
    QRect within;  // empty: nothing is repainted
  } steps[] = {
      {"a new piece of line", [&] { overlay.handle(msg({{"id", 1}, {"pts", points({0.55, 0.5})}}), 1); },
       QRect(QPoint(714, 444), QPoint(798, 456))},
      {"a new dot", [&] { overlay.handle(msg({{"id", 2}, {"pts", points({0.1, 0.1})}}), 1); },
       QRect(QPoint(138, 84), QPoint(150, 96))},
      {"finishing an opaque stroke", [&] { overlay.handle(msg({{"id", 2}, {"pts", points({})}, {"end", true}}), 1); },
       QRect()},
      {"a tick while it is opaque", [&] { nextTick(); }, QRect()},
      {"a tick while it fades", [&] { system.clock += 3.5; nextTick(); }, QRect(QPoint(138, 84), QPoint(150, 96))},
      {"finishing it again while it fades",
       [&] { overlay.handle(msg({{"id", 2}, {"pts", points({})}, {"end", true}}), 1); },
       QRect(QPoint(138, 84), QPoint(150, 96))},
  };
  for (const auto& step : steps) {
    const QRegion painted = repainted(step.act);
    if (step.within.isEmpty()) {
      EXPECT_TRUE(painted.isEmpty()) << step.what;
    } else {
      EXPECT_FALSE(painted.isEmpty()) << step.what;
      EXPECT_TRUE((painted - step.within).isEmpty()) << step.what << ": beyond the area";
    }
  }
}

TEST_F(DrawOverlayTest, OddWidthsAndPositionsDoNotBreakDrawing) {
  // Negative, zero and huge widths, along with points far outside the view. The only check is that
  // render still returns an image of the size asked for.
  overlay.handle(msg({{"id", 1}, {"pts", points({-5, 1e9, 0.5, 0.5})}, {"w", -3}}), 1);
  overlay.handle(msg({{"id", 2}, {"pts", points({0.2, 0.2})}, {"w", 0}}), 1);
  overlay.handle(msg({{"id", 3}, {"pts", points({0.2, 0.2, 0.3, 0.3})}, {"w", 1e6}}), 1);
  const QImage image = overlay.view().render(QSize(100, 100));
  EXPECT_EQ(image.size(), QSize(100, 100));
}

}  // namespace
}  // namespace kelo::runner::test
