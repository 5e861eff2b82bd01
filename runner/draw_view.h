#pragma once

#include <functional>
#include <map>

#include <QImage>
#include <QWidget>

#include "runner/stroke.h"

namespace kelo::runner {

// Paints the overlay's strokes with round caps and joins on a clear ground.
class DrawView : public QWidget {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;
  explicit DrawView(Clock clock, QWidget* parent = nullptr);

  std::map<std::int64_t, Stroke> strokes;

  // Where no compositor blends translucent windows, the view is drawn without
  // antialiasing and its window is shaped to the painted pixels.
  void setShaped(bool shaped) { shaped_ = shaped; }
  bool shaped() const { return shaped_; }

  // The strokes as they look now (or fully opaque), on a transparent image of
  // the given size.
  QImage render(QSize size, bool opaque = false) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintStrokes(QPainter& painter, QSize size, bool opaque) const;

  Clock clock_;
  bool shaped_ = false;
};

}  // namespace kelo::runner
