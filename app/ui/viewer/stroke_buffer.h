#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "app/core/protocol/control_messages.h"
#include "app/core/clock/session_clock.h"

class QPainter;

namespace kelo {

// The viewer's drawing: turns a pointer drag in draw mode into "draw" messages
// for the host and keeps the local stroke shown over the video.
//
// A stroke reaches the host as messages with one id (1 for the first stroke
// of the buffer, then counting up): the first carries the first point alone,
// each next one the points collected during kFlushDelay, the last one "end"
// true (with no points when none remain). Every message carries the pen colour
// of the moment it is sent. The local stroke goes kLocalStrokeLife after the
// release; the host lets its copy fade by itself.
class StrokeBuffer {
 public:
  static constexpr std::chrono::milliseconds kFlushDelay{30};
  static constexpr std::chrono::milliseconds kLocalStrokeLife{400};
  static constexpr int kDefaultPenColor = control::Draw::kDefaultColor;
  // The local stroke's line width in logical pixels.
  static constexpr double kLocalWidth = 4.0;

  struct Output {
    std::function<void(const control::Draw&)> sendDraw;  // ViewerSession::sendDraw
    std::function<void()> changed;                       // the local stroke changed: repaint
  };

  explicit StrokeBuffer(Output out, std::shared_ptr<SessionClock> clock = SessionClock::standard());
  ~StrokeBuffer();
  StrokeBuffer(const StrokeBuffer&) = delete;
  StrokeBuffer& operator=(const StrokeBuffer&) = delete;

  // Pointer down in draw mode, at the normalised position (absent: nothing).
  void drawStart(std::optional<QPointF> point);
  // Pointer move in draw mode (absent: nothing).
  void drawMove(std::optional<QPointF> point);
  // Pointer up in draw mode: sends the rest with "end" true, even with no stroke started.
  void drawEnd();
  // Sends the collected points; without `end`, nothing when none are collected.
  void flushDraw(bool end = false);

  // Colour (0xRRGGBB) of the pieces sent from now on.
  int penColor() const { return penColor_; }
  void setPenColor(int rgb) { penColor_ = rgb; }

  int strokeId() const { return strokeId_; }
  // The local stroke's points in 0..1 of the frame.
  const QList<QPointF>& stroke() const { return stroke_; }
  // Coordinates not sent yet, x and y alternating.
  const QList<double>& pendingPts() const { return pendingPts_; }
  bool flushPending() const;

  // The local stroke mapped into `rect` (the video rectangle, or the whole area
  // before the first frame): a move to the first point, lines to the others.
  static QPainterPath strokePath(const QList<QPointF>& points, const QRectF& rect);
  // Paints the path opaque in `rgb`, kLocalWidth wide with round caps and joins.
  static void paint(QPainter& painter, const QList<QPointF>& points, const QRectF& rect, int rgb);

 private:
  void appendPending(QPointF p);
  void changed();

  Output out_;
  std::unique_ptr<OneShotTimer> drawTimer_;
  std::unique_ptr<OneShotTimer> clearTimer_;
  int penColor_ = kDefaultPenColor;
  int strokeId_ = 0;
  QList<QPointF> stroke_;
  QList<double> pendingPts_;
};

}  // namespace kelo
