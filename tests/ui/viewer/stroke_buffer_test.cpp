/*
 * Drives StrokeBuffer with hand-advanced timers and checks the draw messages it sends. A press
 * sends its first point at once. Later moves are gathered and sent together once the flush delay,
 * counted from the first of them, has passed. A release sends whatever remains, marked as the end.
 * The fixture records every message and counts change notifications. Further tests cover stroke
 * numbering, the pen colour of each message, how long the local copy of a stroke lasts after
 * release, that no timer outlives the buffer, and how strokePath and paint map points into the
 * picture rectangle.
 */
#include "app/ui/viewer/stroke_buffer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "app/ui/viewer/video_area.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/viewer/manual_timers.h"

namespace kelo {
namespace {

using std::chrono::milliseconds;

class StrokeBufferTest : public ::testing::Test {
 protected:
  // The clock is declared before the buffer, so it is built first and clock.timers() is ready when
  // the buffer takes it. Members are destroyed in reverse, so the buffer goes before the clock and
  // before the lists its callbacks fill.
  test::ManualTimers clock;
  QList<control::Draw> sent;
  int changes = 0;
  // The first callback receives each draw message and the second counts each change the buffer
  // reports. Both write into this fixture, which outlives the buffer.
  StrokeBuffer strokes{{[this](const control::Draw& d) { sent.append(d); }, [this] { ++changes; }}, clock.timers()};

  // The messages sent since the last call, in short form: "id [x,y,…] end".
  QStringList take() {
    QStringList out;
    for (const auto& d : sent) {
      QStringList pts;
      for (double p : d.points) pts.append(QString::number(p));
      // A message with points reads like "1 [0.2,0.3]" and a final empty one like "1 [] end".
      // QString::number prints the shortest form, so 0.25 stays "0.25".
      out.append(QStringLiteral("%1 [%2]%3").arg(d.id).arg(pts.join(',')).arg(d.end ? " end" : ""));
    }
    sent.clear();
    return out;
  }
  // Returns the full messages, for checks of id, colour, width and end that the short form leaves
  // out. The swap also empties sent in the same step.
  QList<control::Draw> takeDraws() {
    QList<control::Draw> out;
    out.swap(sent);
    return out;
  }
};

TEST_F(StrokeBufferTest, PressAndReleaseSendTheFirstPointThenAnEmptyEnd) {
  strokes.drawStart(QPointF(0.25, 0.5));
  EXPECT_EQ(take(), QStringList({"1 [0.25,0.5]"}));
  EXPECT_EQ(strokes.stroke(), QList<QPointF>({{0.25, 0.5}}));
  strokes.drawEnd();
  // The release has no new points, so its message carries an empty list and only marks the end.
  EXPECT_EQ(take(), QStringList({"1 [] end"}));
  EXPECT_FALSE(strokes.flushPending());
}

TEST_F(StrokeBufferTest, MovesWithinTheFlushDelayGoTogetherInDrawingOrder) {
  strokes.drawStart(QPointF(0.1, 0.1));
  take();
  strokes.drawMove(QPointF(0.2, 0.3));
  clock.advance(milliseconds(10));
  strokes.drawMove(QPointF(0.4, 0.5));
  // Timing: the first move is at 0 ms and the second at 10 ms, so it is now 29 ms since the first.
  // The delay is still running, and both points wait in pendingPts as flat x,y pairs.
  clock.advance(milliseconds(19));
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(strokes.pendingPts(), QList<double>({0.2, 0.3, 0.4, 0.5}));
  clock.advance(milliseconds(1));  // 30 ms after the first move, not after the last
  EXPECT_EQ(take(), QStringList({"1 [0.2,0.3,0.4,0.5]"}));
  EXPECT_FALSE(strokes.flushPending());
  // The next move waits 30 ms again.
  strokes.drawMove(QPointF(0.6, 0.7));
  // A move after a flush arms a fresh delay, counted from this move.
  EXPECT_TRUE(strokes.flushPending());
  clock.advance(milliseconds(29));
  EXPECT_TRUE(sent.isEmpty());
  // The release sends what remains with "end" at once and cancels the wait.
  strokes.drawEnd();
  EXPECT_EQ(take(), QStringList({"1 [0.6,0.7] end"}));
  clock.advance(milliseconds(100));
  EXPECT_TRUE(sent.isEmpty());
  // stroke() keeps all four points, the press and three moves, including those already sent.
  EXPECT_EQ(strokes.stroke().size(), 4);
}

TEST_F(StrokeBufferTest, AFlushWithNothingCollectedSendsNothingUnlessItEnds) {
  strokes.flushDraw();
  EXPECT_TRUE(sent.isEmpty());
  // With end set, a message goes out even with no points. Its id is 0 because no stroke has been
  // started on this buffer yet.
  strokes.flushDraw(true);
  EXPECT_EQ(take(), QStringList({"0 [] end"}));
}

TEST_F(StrokeBufferTest, StrokesAreNumberedFromOne) {
  for (int id = 1; id <= 3; ++id) {
    strokes.drawStart(QPointF(0.5, 0.5));
    strokes.drawEnd();
    // strokeId() gives the id of the latest stroke, which both of its messages share.
    EXPECT_EQ(strokes.strokeId(), id);
    const auto msgs = takeDraws();
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_EQ(msgs[0].id, id);
    EXPECT_EQ(msgs[1].id, id);
    EXPECT_FALSE(msgs[0].end);
    EXPECT_TRUE(msgs[1].end);
  }
}

TEST_F(StrokeBufferTest, AbsentPointsStartNoStrokeAndAddNothing) {
  strokes.drawStart(std::nullopt);
  strokes.drawMove(std::nullopt);
  EXPECT_TRUE(sent.isEmpty());
  // An absent start point leaves the id at 0 and reports no change.
  EXPECT_EQ(strokes.strokeId(), 0);
  EXPECT_FALSE(strokes.flushPending());
  EXPECT_EQ(changes, 0);
  // The release still tells the host that the (current) stroke ended.
  strokes.drawEnd();
  EXPECT_EQ(take(), QStringList({"0 [] end"}));
  strokes.drawStart(QPointF(0.5, 0.5));
  strokes.drawMove(std::nullopt);
  EXPECT_FALSE(strokes.flushPending());
  // The absent move mid-stroke adds no point and arms no flush, so only the press point remains.
  EXPECT_EQ(strokes.stroke().size(), 1);
}

TEST_F(StrokeBufferTest, EachMessageCarriesThePenColourOfItsMoment) {
  strokes.setPenColor(0x0A84FF);
  strokes.drawStart(QPointF(0, 0));
  strokes.drawMove(QPointF(1, 0));
  strokes.setPenColor(0xFFCC00);
  // Advancing by the flush delay sends the gathered move with the colour set just before the
  // flush, not the one in force at the move.
  clock.advance(StrokeBuffer::kFlushDelay);
  strokes.setPenColor(0x34C759);
  strokes.drawEnd();
  const auto msgs = takeDraws();
  ASSERT_EQ(msgs.size(), 3);
  EXPECT_EQ(msgs[0].color, 0x0A84FF);
  EXPECT_EQ(msgs[1].color, 0xFFCC00);
  EXPECT_EQ(msgs[2].color, 0x34C759);
  // The width is 5.0 in every message, whatever the colour.
  for (const auto& m : msgs) EXPECT_EQ(m.w, 5.0);
  // The message as it goes on the wire.
  EXPECT_EQ(msgs[1].toJson().dump(), R"({"t":"draw","id":1,"pts":[1.0,0.0],"c":16763904,"w":5.0,"end":false})");
}

TEST_F(StrokeBufferTest, TheLocalStrokeGoesAWhileAfterTheRelease) {
  strokes.drawStart(QPointF(0.1, 0.1));
  strokes.drawMove(QPointF(0.2, 0.2));
  // One change for the press and one for the move.
  EXPECT_EQ(changes, 2);
  strokes.drawEnd();
  clock.advance(StrokeBuffer::kLocalStrokeLife - milliseconds(1));
  EXPECT_EQ(strokes.stroke().size(), 2);
  clock.advance(milliseconds(1));
  EXPECT_TRUE(strokes.stroke().isEmpty());
  // Clearing the local stroke counts as the third change, and no timer is left afterwards.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(StrokeBufferTest, ANewStrokeKeepsItsPointsWhenThePreviousOnesTimeIsUp) {
  strokes.drawStart(QPointF(0.1, 0.1));
  strokes.drawEnd();
  clock.advance(milliseconds(300));
  strokes.drawStart(QPointF(0.5, 0.5));
  strokes.drawMove(QPointF(0.6, 0.6));
  // The first stroke was released at 0 ms, the new one started at 300 ms, and it is now 500 ms.
  // The old stroke's time ran out while the new one was being drawn, yet the new points remain.
  clock.advance(milliseconds(200));  // past the first stroke's 400 ms
  EXPECT_EQ(strokes.stroke(), QList<QPointF>({{0.5, 0.5}, {0.6, 0.6}}));
  strokes.drawEnd();
  clock.advance(StrokeBuffer::kLocalStrokeLife);
  // The new stroke clears after its own life, counted from its own release.
  EXPECT_TRUE(strokes.stroke().isEmpty());
}

TEST_F(StrokeBufferTest, DestroyedBufferLeavesNoTimerBehind) {
  {
    // A null change callback is accepted, so this buffer only sends.
    StrokeBuffer other({[this](const control::Draw& d) { sent.append(d); }, nullptr}, clock.timers());
    other.drawStart(QPointF(0, 0));
    other.drawMove(QPointF(1, 1));
    other.drawEnd();
    other.drawStart(QPointF(0, 0));
    other.drawMove(QPointF(1, 1));
    // With the second stroke's move still waiting, the clock counts exactly one live timer here.
    EXPECT_EQ(clock.activeTimers(), 1);
  }
  // Leaving the scope destroys the buffer, and no timer is left running on the clock.
  EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(StrokePainter, PathMapsPointsIntoThePictureRectangle) {
  // As the trailing note says, the picture is 500×500 at (250, 0). A point (x, y) in 0..1
  // therefore lands at (250 + 500x, 500y).
  const QRectF picture = *VideoArea{{1000, 500}, {800, 800}}.videoRect();  // 250,0 500×500
  const QPainterPath path = StrokeBuffer::strokePath({{0, 0}, {0.5, 0.5}, {1, 1}}, picture);
  ASSERT_EQ(path.elementCount(), 3);
  EXPECT_TRUE(path.elementAt(0).isMoveTo());
  EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(250, 0));
  EXPECT_TRUE(path.elementAt(1).isLineTo());
  // Worked: (0.5, 0.5) → (250 + 250, 250) = (500, 250). The first point is a moveTo and each later
  // one a lineTo.
  EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(500, 250));
  EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(750, 500));
  // An empty point list gives an empty path.
  EXPECT_TRUE(StrokeBuffer::strokePath({}, picture).isEmpty());
}

TEST(StrokePainter, PaintsOpaqueOverThePictureAndNotOverTheBars) {
  QImage image(100, 50, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    // A square picture in a 100×50 area: x 25..75; a line across its middle.
    StrokeBuffer::paint(p, {{0, 0.5}, {1, 0.5}}, QRectF(25, 0, 50, 50), 0xFF3B30);
  }
  // The line runs along y = 25, half of the 50 px picture height, in the given colour at full
  // alpha.
  EXPECT_EQ(image.pixel(50, 25), qRgba(0xFF, 0x3B, 0x30, 0xFF));
  EXPECT_EQ(image.pixel(30, 25), qRgba(0xFF, 0x3B, 0x30, 0xFF));
  // x 10 and x 90 lie outside the picture's 25..75, in the bars.
  EXPECT_EQ(qAlpha(image.pixel(10, 25)), 0);  // bar
  EXPECT_EQ(qAlpha(image.pixel(90, 25)), 0);  // bar
  // This pixel is 15 px above the line and stays untouched.
  EXPECT_EQ(qAlpha(image.pixel(50, 10)), 0);
  // Round caps reach 2 px beyond the ends.
  EXPECT_GT(qAlpha(image.pixel(24, 25)), 0);
}

}  // namespace
}  // namespace kelo
