#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace kelo {

// The geometry of the viewer's video area: the host's frame is shown whole and
// centred (contain fit), with bars on two sides when the proportions differ.
// Positions are in the area's logical pixels from its top-left corner.
struct VideoArea {
  QSizeF size;  // the area
  QSize frame;  // the frame's width and height as the renderer reports them; 0 before the first frame

  // The rectangle in which the frame is shown; absent while the frame's or the
  // area's width or height is 0.
  std::optional<QRectF> videoRect() const;
  // The position as fractions 0..1 of the frame, each clamped to 0..1 (a
  // position on a bar lands on the frame's nearest edge); absent with the rectangle.
  std::optional<QPointF> norm(QPointF position) const;
  // The video rectangle, or the whole area while it is absent: where the local
  // stroke is drawn and what a touch pan's distance is measured against.
  QRectF rectOrArea() const;
};

}  // namespace kelo
