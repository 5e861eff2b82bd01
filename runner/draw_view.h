#pragma once

#include <functional>
#include <map>

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "runner/stroke.h"

namespace kelo::runner {

// Paints the overlay's strokes with round caps and joins on a clear ground.
// Only what changed is redrawn: the overlay names the area that a message or a
// fade step touched, and the view repaints that area alone.
class DrawView : public QWidget {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;
  explicit DrawView(Clock clock, QWidget* parent = nullptr);

  std::map<std::int64_t, Stroke> strokes;

  // Where no compositor blends translucent windows, the strokes are drawn
  // without antialiasing into a canvas of the view's size, and the window
  // takes the shape of the canvas's painted pixels: it then shows exactly the
  // pixels the shape lets through, at any device-pixel ratio. Switching drops
  // the canvas; the next refresh redraws it.
  void setShaped(bool shaped);
  bool shaped() const { return shaped_; }

  // The part of the view that the stroke's points from index `from` on cover,
  // together with the line leading to them, widened by the pen: a box around
  // each few points, so that a long winding stroke does not stand for all the
  // space between its turns. Empty when none of it lies on the view.
  QRegion strokeArea(const Stroke& stroke, std::size_t from = 0) const;

  // The strokes changed within `area`: repaint it and, where shaped, redraw the
  // canvas there. A canvas of another size than the view is redrawn whole;
  // true when that happened.
  bool refresh(const QRegion& area);
  // The canvas's painted pixels within `area` (nothing where not shaped).
  QRegion painted(const QRegion& area) const;

  // The strokes as they look now (or fully opaque), on a transparent image of
  // the given size.
  QImage render(QSize size, bool opaque = false) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Strokes whose lines reach into `clip`; lines wholly outside it are left
  // out, so the cost follows the area, not the length of the drawing.
  void paintStrokes(QPainter& painter, QSize size, const QRectF& clip, bool opaque) const;
  void redrawCanvas(const QRegion& area);

  Clock clock_;
  bool shaped_ = false;
  QImage canvas_;
};

}  // namespace kelo::runner
