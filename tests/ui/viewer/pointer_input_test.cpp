/*
 * Checks how VideoArea fits a frame into the viewer's area and maps points to normalised frame
 * coordinates, and how PointerInput turns mouse, touch, wheel, tap and scale-gesture calls into
 * session messages. The fixture wires PointerInput's three callbacks to an InputLog (input
 * messages and moves) and a rebuild counter, and gives it a StrokeBuffer whose draws land in a
 * list and whose timers run on a ManualTimers clock. Most tests use the square frame, whose
 * picture is the 500×500 rectangle at left 250, and compare log.take() with expected short forms;
 * take also clears the log for the next step.
 */
#include "app/ui/viewer/pointer_input.h"

#include <cmath>

#include <QMouseEvent>
#include <QPointingDevice>
#include <gtest/gtest.h>

#include "app/ui/viewer/stroke_buffer.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/viewer/input_log.h"
#include "tests/ui/viewer/manual_timers.h"

namespace kelo {
namespace {

// A 1000×500 area: a 16:9 frame gets bars above and below, a 4:3 frame bars
// left and right.
const QSizeF kArea(1000, 500);
const QSize kWide(1920, 1080);   // 1000×562.5 does not fit: scale 500/1080, width 888.9
const QSize kSquare(800, 800);   // 500×500 centred: left 250

// Each case keeps the frame's aspect ratio at the largest scale that fits both sides, then centres
// it; e.g. 4000×1000 in 1000×500 takes scale min(0.25, 0.5) = 0.25, giving 1000×250 with top (500
// − 250)/2 = 125. A zero side of the frame or the area gives no rectangle.
TEST(VideoArea, RectangleFitsTheFrameWholeAndCentred) {
  const struct {
    QSizeF area;
    QSize frame;
    std::optional<QRectF> rect;
  } cases[] = {
      {{1000, 500}, {1000, 500}, QRectF(0, 0, 1000, 500)},
      {{1000, 500}, {800, 800}, QRectF(250, 0, 500, 500)},            // bars left and right
      {{500, 1000}, {800, 800}, QRectF(0, 250, 500, 500)},            // bars above and below
      {{1000, 500}, {4000, 1000}, QRectF(0, 125, 1000, 250)},         // wider than the area
      {{1000, 500}, {100, 50}, QRectF(0, 0, 1000, 500)},              // scaled up
      {{1000, 500}, {0, 1080}, std::nullopt},                         // no frame yet
      {{1000, 500}, {1920, 0}, std::nullopt},
      {{0, 500}, {1920, 1080}, std::nullopt},                         // no area
      {{1000, 0}, {1920, 1080}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = VideoArea{c.area, c.frame}.videoRect();
    // The streamed frame size names the failing case, and the ASSERT ends the test before an empty
    // result is dereferenced.
    ASSERT_EQ(r.has_value(), c.rect.has_value()) << c.frame.width() << "x" << c.frame.height();
    if (!r) continue;
    // The rectangle comes from scaled doubles, so sides are compared with a tolerance rather than
    // exact equality.
    EXPECT_NEAR(r->left(), c.rect->left(), 1e-9);
    EXPECT_NEAR(r->top(), c.rect->top(), 1e-9);
    EXPECT_NEAR(r->width(), c.rect->width(), 1e-9);
    EXPECT_NEAR(r->height(), c.rect->height(), 1e-9);
  }
}

// A point maps to ((x − left)/width, (y − top)/height) within the video rectangle, each coordinate
// clamped to 0..1, so points on the bars or outside the area land on the nearest edge; e.g. {900,
// 400} on the square frame gives (650/500 → 1, 400/500 = 0.8). With no frame size there is no
// position.
TEST(VideoArea, NormalisedPositionsClampToTheFramesEdges) {
  // Left edge of the wide frame's picture: its 888.9 px width centred in 1000 px.
  const double wideLeft = (1000 - 1920 * (500.0 / 1080)) / 2;  // 55.56
  const struct {
    QSize frame;
    QPointF at;
    std::optional<QPointF> norm;
  } cases[] = {
      {kSquare, {500, 250}, QPointF(0.5, 0.5)},
      {kSquare, {250, 0}, QPointF(0, 0)},
      {kSquare, {750, 500}, QPointF(1, 1)},
      {kSquare, {375, 125}, QPointF(0.25, 0.25)},
      {kSquare, {100, 250}, QPointF(0, 0.5)},     // on the left bar
      {kSquare, {900, 400}, QPointF(1, 0.8)},     // on the right bar
      {kSquare, {-50, -50}, QPointF(0, 0)},       // outside the area
      {kSquare, {1200, 900}, QPointF(1, 1)},
      {kWide, {wideLeft, 0}, QPointF(0, 0)},
      {kWide, {500, 250}, QPointF(0.5, 0.5)},
      {kWide, {20, 100}, QPointF(0, 0.2)},        // on the left bar of the wide frame
      {{2000, 500}, {500, 10}, QPointF(0.5, 0)},    // on the top bar of a 1000×250 picture at y 125
      {{2000, 500}, {500, 490}, QPointF(0.5, 1)},   // on the bottom bar
      {{2000, 500}, {100, 187.5}, QPointF(0.1, 0.25)},
      {{}, {500, 250}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto n = VideoArea{kArea, c.frame}.norm(c.at);
    ASSERT_EQ(n.has_value(), c.norm.has_value()) << c.at.x() << "," << c.at.y();
    if (!n) continue;
    EXPECT_NEAR(n->x(), c.norm->x(), 1e-9) << c.at.x() << "," << c.at.y();
    EXPECT_NEAR(n->y(), c.norm->y(), 1e-9) << c.at.x() << "," << c.at.y();
  }
  // Without a frame, rectOrArea falls back to the whole area; with one it is the video rectangle.
  EXPECT_EQ(VideoArea({kArea, {}}).rectOrArea(), QRectF(0, 0, 1000, 500));
  EXPECT_EQ(VideoArea({kArea, kSquare}).rectOrArea(), QRectF(250, 0, 500, 500));
}

class PointerInputTest : public ::testing::Test {
 protected:
  using Device = PointerInput::Device;

  // Drives the stroke buffer's timers; a test advances it to let buffered points go out.
  test::ManualTimers clock;
  test::InputLog log;
  // Every Draw the stroke buffer hands on, in order.
  QList<control::Draw> draws;
  // Counts PointerInput's rebuild callback, which the tests expect when touch mode starts, when a
  // hidden toolbar comes back and on each pan step.
  int rebuilds = 0;
  // Draws go to the list; the second callback does nothing here.
  StrokeBuffer strokes{{[this](const control::Draw& d) { draws.append(d); }, [] {}}, clock.timers()};
  // Input messages and cursor moves go to the log, rebuild requests to the counter; strokes is
  // declared earlier, so it is built before PointerInput takes it.
  PointerInput pointer{{[this](const Json& m) { log.input(m); }, [this](double x, double y) { log.move(x, y); },
                        [this] { ++rebuilds; }},
                       strokes};
  // Picture at (250, 0, 500, 500) in the 1000×500 area; noFrame has no frame size yet.
  const VideoArea square{kArea, kSquare};
  const VideoArea noFrame{kArea, {}};
};

// A press sends the normalised position ("mm") and then one button: right outranks middle, middle
// outranks left, and a set with none of the three sends 0, as the back-button case shows; the
// release sends "mu" with the same button.
TEST_F(PointerInputTest, MousePressSendsPositionThenButton) {
  const struct {
    Qt::MouseButtons buttons;
    QStringList sent;
  } cases[] = {
      {Qt::LeftButton, {"mm 0.5 0.5", "md 0"}},
      {Qt::RightButton, {"mm 0.5 0.5", "md 1"}},
      {Qt::MiddleButton, {"mm 0.5 0.5", "md 2"}},
      {Qt::LeftButton | Qt::RightButton, {"mm 0.5 0.5", "md 1"}},
      {Qt::MiddleButton | Qt::RightButton, {"mm 0.5 0.5", "md 1"}},
      {Qt::LeftButton | Qt::MiddleButton, {"mm 0.5 0.5", "md 2"}},
      {Qt::BackButton, {"mm 0.5 0.5", "md 0"}},
  };
  // Each case ends with a release, so every press starts with no pointer down.
  for (const auto& c : cases) {
    pointer.pointerDown(square, {500, 250}, Device::mouse, c.buttons);
    EXPECT_EQ(log.take(), c.sent);
    pointer.pointerUp(Device::mouse);
    // replace works in place on this copy, turning e.g. "md 1" into "mu 1".
    QString up = c.sent.last();
    EXPECT_EQ(log.take(), QStringList({up.replace("md", "mu")}));
  }
  // Mouse presses alone never switch on touch mode.
  EXPECT_EQ(pointer.pointersDown(), 0);
  EXPECT_FALSE(pointer.touchMode());
}

// With no frame there is no position to send, so hover, press and move send nothing, not even the
// button; the press still counts as a pointer down.
TEST_F(PointerInputTest, BeforeTheFirstFrameNoPositionIsSent) {
  pointer.hover(noFrame, {500, 250});
  pointer.pointerDown(noFrame, {500, 250}, Device::mouse, Qt::RightButton);
  EXPECT_EQ(pointer.pointersDown(), 1);
  pointer.pointerMove(noFrame, {510, 250}, Device::mouse);
  EXPECT_TRUE(log.sent.isEmpty());
  // The release still lets go of the last pressed button (none yet: 0).
  pointer.pointerUp(Device::mouse);
  EXPECT_EQ(log.take(), QStringList({"mu 0"}));
  EXPECT_EQ(pointer.pointersDown(), 0);
}

// The move while pressed goes out as a "move" ((625 − 250)/500 = 0.75), and the release repeats
// the right button of the press.
TEST_F(PointerInputTest, ReleaseSendsTheButtonOfTheLastPress) {
  pointer.pointerDown(square, {500, 250}, Device::mouse, Qt::RightButton);
  pointer.pointerMove(square, {625, 250}, Device::mouse);
  pointer.pointerUp(Device::mouse);
  EXPECT_EQ(log.take(), QStringList({"mm 0.5 0.5", "md 1", "move 0.75 0.5", "mu 1"}));
}

// Hovering on the left bar gives x 0, on the right bar x 1 with y 125/500 = 0.25; a press below
// the area clamps y to 1.
TEST_F(PointerInputTest, PositionsOnTheBarsGoToTheFramesEdge) {
  pointer.hover(square, {10, 250});
  pointer.hover(square, {990, 125});
  pointer.pointerDown(square, {100, 600}, Device::mouse, Qt::LeftButton);
  EXPECT_EQ(log.take(), QStringList({"move 0 0.5", "move 1 0.25", "mm 0 1", "md 0"}));
}

// The cases fit this rule on the 1000-px-wide area: with the toolbar shown, a hover with y ≤ 4 and
// x ≥ 940 is held back; with it hidden, a hover with y ≤ 2 and x > 940 is sent and also shows the
// toolbar again.
TEST_F(PointerInputTest, TopRightCornerKeepsHoverWhileTheToolbarShowsAndBringsAHiddenOneBack) {
  const struct {
    bool toolbar;
    QPointF at;
    bool sent;
    bool showsToolbar;
  } cases[] = {
      {true, {970, 2}, false, true},    // 2 px below the top, 30 px from the right
      {true, {940, 4}, false, true},    // the strip's corner: y <= 4, x >= w - 60
      {true, {939, 2}, true, true},
      {true, {970, 5}, true, true},
      {false, {970, 2}, true, true},    // hidden: sent, and the toolbar comes back
      {false, {970, 3}, true, false},   // 3 px below the top: sent, toolbar stays hidden
      {false, {940, 2}, true, false},   // x must be beyond w - 60
      {false, {941, 0}, true, true},
  };
  // The toolbar state is set and the counter reset per case, so only this hover's rebuild is
  // counted.
  for (const auto& c : cases) {
    pointer.setShowToolbar(c.toolbar);
    rebuilds = 0;
    pointer.hover(square, c.at);
    EXPECT_EQ(!log.take().isEmpty(), c.sent) << c.toolbar << " " << c.at.x() << "," << c.at.y();
    EXPECT_EQ(pointer.showToolbar(), c.showsToolbar) << c.toolbar << " " << c.at.x() << "," << c.at.y();
    // Only bringing a hidden toolbar back asks for a rebuild.
    EXPECT_EQ(rebuilds, !c.toolbar && c.showsToolbar ? 1 : 0);
  }
}

// Scroll deltas pass through as "wh dx dy" outside draw mode, in draw mode and after a touch press
// has started touch mode.
TEST_F(PointerInputTest, WheelSendsTheDeltaUnchangedInEveryMode) {
  pointer.scroll({0, 53});
  pointer.setDrawMode(true);
  pointer.scroll({-10.5, 0});
  pointer.setDrawMode(false);
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.scroll({3, -4});
  EXPECT_EQ(log.take(), QStringList({"wh 0 53", "wh -10.5 0", "wh 3 -4"}));
}

// Without a pixel delta, the angle delta is negated and scaled by 53/120, so −120 becomes 53 and
// −60 becomes 26.5; a non-zero pixel delta is used instead, negated, and no delta at all gives
// zero.
TEST(PointerInputWheel, QtDeltasBecomeLogicalPixelsScrollingDownForPositiveDy) {
  const struct {
    QPoint pixel;
    QPoint angle;
    QPointF delta;
  } cases[] = {
      {{}, {0, -120}, {0, 53}},        // one notch towards the user: scroll down
      {{}, {0, 120}, {0, -53}},
      {{}, {0, -240}, {0, 106}},
      {{}, {0, -60}, {0, 26.5}},       // half a notch of a fine wheel
      {{}, {120, 0}, {-53, 0}},        // tilt left
      {{}, {-120, 0}, {53, 0}},
      {{0, -7}, {0, -120}, {0, 7}},    // a touchpad's pixels win
      {{5, 0}, {}, {-5, 0}},
      {{}, {}, {0, 0}},
  };
  for (const auto& c : cases) {
    const QPointF d = PointerInput::wheelDelta(c.pixel, c.angle);
    EXPECT_DOUBLE_EQ(d.x(), c.delta.x()) << c.angle.x() << "," << c.angle.y();
    EXPECT_DOUBLE_EQ(d.y(), c.delta.y()) << c.angle.x() << "," << c.angle.y();
  }
}

// Before touch mode there is no cursor icon. A touch press switches touch mode on with one
// rebuild, and touch press, move and release send no mouse messages.
TEST_F(PointerInputTest, TouchPointersSetTouchModeAndSendNoMouseInput) {
  EXPECT_EQ(pointer.cursorIconTopLeft(square), std::nullopt);
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  EXPECT_TRUE(pointer.touchMode());
  EXPECT_EQ(rebuilds, 1);
  pointer.pointerMove(square, {520, 250}, Device::touch);
  pointer.pointerUp(Device::touch);
  EXPECT_TRUE(log.sent.isEmpty());
  // Touch mode stays; a mouse still works as a mouse.
  pointer.pointerDown(square, {500, 250}, Device::mouse, Qt::LeftButton);
  pointer.pointerUp(Device::mouse);
  // Touch mode outlasts the mouse click, which is still sent with position and button.
  EXPECT_TRUE(pointer.touchMode());
  EXPECT_EQ(log.take(), QStringList({"mm 0.5 0.5", "md 0", "mu 0"}));
}

// A release with nothing down keeps the count at 0; twelve touch presses count to 12, and the next
// release brings it to 10, not 11.
TEST_F(PointerInputTest, PointersDownNeverLeavesZeroToTen) {
  pointer.pointerUp(Device::touch);
  EXPECT_EQ(pointer.pointersDown(), 0);
  for (int i = 0; i < 12; ++i) pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  EXPECT_EQ(pointer.pointersDown(), 12);
  pointer.pointerUp(Device::touch);
  EXPECT_EQ(pointer.pointersDown(), 10);
}

// Tap, double tap and long press do nothing until touch mode; then a tap is a left click with no
// position, a double tap two clicks, and a long press a right click.
TEST_F(PointerInputTest, TapsClickOnlyInTouchMode) {
  pointer.tap();
  pointer.doubleTap();
  pointer.longPress();
  EXPECT_TRUE(log.sent.isEmpty());
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.pointerUp(Device::touch);
  pointer.tap();
  EXPECT_EQ(log.take(), QStringList({"md 0", "mu 0"}));
  pointer.doubleTap();
  EXPECT_EQ(log.take(), QStringList({"md 0", "mu 0", "md 0", "mu 0"}));
  pointer.longPress();
  EXPECT_EQ(log.take(), QStringList({"md 1", "mu 1"}));
  // Taps do not move the cursor.
  EXPECT_EQ(pointer.cursor(), QPointF(0.5, 0.5));
}

// In touch mode one finger moves the cursor by the focal point's step times a gain, divided by the
// video rectangle's size. The table fits gain = 1.2 + 0.1 × step length, capped at 4.2: the (3, 4)
// step has length 5 and gain 1.7, so x grows by 3 × 1.7 / 500 = 0.0102.
TEST_F(PointerInputTest, OneFingerPanMovesTheCursorWithGain) {
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.scaleStart({500, 250});
  // The square frame's video rectangle is 500 × 500.
  const double rh = 500, rw = 500;
  // delta length -> gain: 1 px 1.3, 10 px 2.2, 30 px and beyond 4.2
  const struct {
    QPointF delta;
    double gain;
  } cases[] = {
      {{0, 10}, 2.2}, {{1, 0}, 1.3}, {{0, -30}, 4.2}, {{-40, 0}, 4.2}, {{3, 4}, 1.7}, {{0, 0}, 1.2},
  };
  // Each step is measured from the previous focal point, which starts at the scaleStart point.
  QPointF focal(500, 250);
  for (const auto& c : cases) {
    const QPointF before = pointer.cursor();
    focal += c.delta;
    rebuilds = 0;
    pointer.scaleUpdate(square, focal, 1);
    const QPointF after = pointer.cursor();
    EXPECT_NEAR(after.x() - before.x(), c.delta.x() * c.gain / rw, 1e-12) << c.delta.x() << "," << c.delta.y();
    EXPECT_NEAR(after.y() - before.y(), c.delta.y() * c.gain / rh, 1e-12) << c.delta.x() << "," << c.delta.y();
    // Even the zero step rebuilds once and sends a move to the new cursor.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("move %1 %2").arg(after.x()).arg(after.y())}));
  }
}

// With no frame the whole 1000×500 area is the reference: a 10 px step with gain 2.2 moves y by
// 22/500, and huge steps clamp the cursor to 1 and 0.
TEST_F(PointerInputTest, PanMeasuresAgainstTheWholeAreaBeforeTheFirstFrameAndClamps) {
  pointer.pointerDown(noFrame, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.scaleStart({0, 0});
  pointer.scaleUpdate(noFrame, {0, 10}, 1);
  EXPECT_NEAR(pointer.cursor().y(), 0.5 + 22.0 / 500, 1e-12);
  EXPECT_DOUBLE_EQ(pointer.cursor().x(), 0.5);
  pointer.scaleUpdate(noFrame, {5000, 10}, 1);
  EXPECT_DOUBLE_EQ(pointer.cursor().x(), 1.0);
  pointer.scaleUpdate(noFrame, {5000, -5000}, 1);
  EXPECT_DOUBLE_EQ(pointer.cursor().y(), 0.0);
  // No cursor icon without a picture.
  EXPECT_EQ(pointer.cursorIconTopLeft(noFrame), std::nullopt);
}

// Two fingers scroll instead of moving the cursor: the wheel delta is the focal step negated and
// doubled, so +10 in y gives "wh 0 -20".
TEST_F(PointerInputTest, TwoFingerPanScrollsAgainstItsDirection) {
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.scaleStart({500, 250});
  pointer.scaleUpdate(square, {500, 260}, 2);
  EXPECT_EQ(log.take(), QStringList({"wh 0 -20"}));
  // Two fingers down on the area count even when the gesture reports one.
  pointer.pointerDown(square, {600, 250}, Device::touch, Qt::LeftButton);
  pointer.scaleUpdate(square, {505, 260}, 1);
  EXPECT_EQ(log.take(), QStringList({"wh -10 0"}));
  // Scrolling leaves the cursor where it was.
  EXPECT_EQ(pointer.cursor(), QPointF(0.5, 0.5));
}

// Outside touch mode scaleUpdate sends nothing and keeps the remembered focal point; once a touch
// starts touch mode, which outlasts the release, the next update measures from that point: 10 px
// gives 22/500.
TEST_F(PointerInputTest, PanActsOnlyInTouchModeAfterAScaleStart) {
  pointer.scaleStart({500, 250});  // remembered even outside touch mode
  EXPECT_EQ(pointer.lastFocal(), QPointF(500, 250));
  pointer.scaleUpdate(square, {500, 300}, 1);
  EXPECT_TRUE(log.sent.isEmpty());
  EXPECT_EQ(pointer.lastFocal(), QPointF(500, 250));
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.pointerUp(Device::touch);
  pointer.scaleUpdate(square, {500, 260}, 1);  // from the remembered focal point
  EXPECT_NEAR(pointer.cursor().y(), 0.5 + 22.0 / 500, 1e-12);
}

// The icon's top-left is the cursor's point in the video rectangle shifted by (−3, −2): the
// square's centre (500, 250) gives (497, 248); draw mode hides the icon.
TEST_F(PointerInputTest, CursorIconStandsAtTheCursorInTheVideoRectangle) {
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  EXPECT_EQ(pointer.cursorIconTopLeft(square), QPointF(250 + 250 - 3, 250 - 2));
  const VideoArea wide{kArea, kWide};
  const QRectF r = *wide.videoRect();
  // On the wide frame the same normalised cursor follows that frame's rectangle.
  EXPECT_EQ(pointer.cursorIconTopLeft(wide), QPointF(r.left() + 0.5 * r.width() - 3, r.top() + 0.5 * r.height() - 2));
  pointer.setDrawMode(true);
  EXPECT_EQ(pointer.cursorIconTopLeft(square), std::nullopt);
}

// In draw mode a mouse press and moves become stroke points in normalised coordinates and the
// release ends the stroke; hover, taps and pan send nothing. The press at (250, 0) is (0, 0), the
// move to (750, 500) is (1, 1).
TEST_F(PointerInputTest, DrawModeDrawsInsteadOfClicking) {
  pointer.pointerDown(square, {500, 250}, Device::touch, Qt::LeftButton);
  pointer.pointerUp(Device::touch);
  pointer.setDrawMode(true);
  pointer.pointerDown(square, {250, 0}, Device::mouse, Qt::LeftButton);
  pointer.pointerMove(square, {750, 500}, Device::mouse);
  pointer.hover(square, {600, 200});
  pointer.tap();
  pointer.doubleTap();
  pointer.longPress();
  pointer.scaleStart({0, 0});
  pointer.scaleUpdate(square, {0, 100}, 1);
  // Advancing by the flush delay lets the buffered second point go out as its own Draw before the
  // release's end, as the expectations below show.
  clock.advance(StrokeBuffer::kFlushDelay);
  pointer.pointerUp(Device::mouse);
  EXPECT_TRUE(log.sent.isEmpty());
  EXPECT_EQ(pointer.pointersDown(), 0);
  // Three draws: the first point, the flushed second point and an end with no points.
  ASSERT_EQ(draws.size(), 3);
  EXPECT_EQ(draws[0].points, QList<double>({0, 0}));
  EXPECT_EQ(draws[1].points, QList<double>({1, 1}));
  EXPECT_TRUE(draws[2].points.isEmpty());
  EXPECT_TRUE(draws[2].end);
  // A press before the first frame draws nothing; its release still ends the stroke.
  pointer.pointerDown(noFrame, {500, 250}, Device::mouse, Qt::LeftButton);
  pointer.pointerUp(Device::mouse);
  // The press with no frame adds no point; only the release's end arrives, on the next stroke id,
  // 1.
  ASSERT_EQ(draws.size(), 4);
  EXPECT_EQ(draws[3].id, 1);
  EXPECT_TRUE(draws[3].end);
}

// Qt's mouse events: one down from the first press to the last release.
TEST_F(PointerInputTest, QtMouseEventsPressOnceWhileButtonsOverlap) {
  // Builds a QMouseEvent with the same point as local, scene and global position, no modifiers and
  // by default the primary pointing device.
  const auto event = [](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
                        const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
    return QMouseEvent(type, at, at, at, button, buttons, Qt::NoModifier, device);
  };
  // The left press sends position and "md 0"; the right press while left is held sends only its
  // position as a move.
  pointer.mousePress(square, event(QEvent::MouseButtonPress, {500, 250}, Qt::LeftButton, Qt::LeftButton));
  pointer.mousePress(square, event(QEvent::MouseButtonPress, {500, 250}, Qt::RightButton,
                                   Qt::LeftButton | Qt::RightButton));
  pointer.mouseMove(square, event(QEvent::MouseMove, {625, 250}, Qt::NoButton, Qt::LeftButton | Qt::RightButton));
  // Releasing left while right is held sends a move, not "mu"; the last release sends "mu 0", the
  // button of the first press, and the buttonless move after it is a hover.
  pointer.mouseRelease(square, event(QEvent::MouseButtonRelease, {625, 250}, Qt::LeftButton, Qt::RightButton));
  pointer.mouseRelease(square, event(QEvent::MouseButtonRelease, {625, 250}, Qt::RightButton, Qt::NoButton));
  pointer.mouseMove(square, event(QEvent::MouseMove, {375, 125}, Qt::NoButton, Qt::NoButton));
  EXPECT_EQ(log.take(), QStringList({"mm 0.5 0.5", "md 0", "move 0.5 0.5", "move 0.75 0.5", "move 0.75 0.5", "mu 0",
                                     "move 0.25 0.25"}));
  EXPECT_EQ(pointer.pointersDown(), 0);

  // A mouse event that Qt made from a touch comes from the touch screen.
  QPointingDevice screen(QStringLiteral("test touch screen"), 1, QInputDevice::DeviceType::TouchScreen,
                         QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
  // deviceOf goes by the event's device, so this press counts as touch, switches touch mode on and
  // sends no mouse message.
  EXPECT_EQ(PointerInput::deviceOf(event(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton, &screen)),
            PointerInput::Device::touch);
  pointer.mousePress(square, event(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton, &screen));
  EXPECT_TRUE(pointer.touchMode());
  EXPECT_TRUE(log.sent.isEmpty());
}

}  // namespace
}  // namespace kelo
