#pragma once

#include <optional>

#include <QImage>
#include <QRect>
#include <QRandomGenerator>
#include <QString>

namespace kelo::test {

// Draws on the root window of an X display, so that a capture of it sees
// changing content: coloured blocks that move every frame, and a marker (a row
// of black and white squares) holding a 24-bit counter at the top left.
class ScreenPainter {
 public:
  explicit ScreenPainter(const QString& display);
  ~ScreenPainter();
  ScreenPainter(const ScreenPainter&) = delete;
  ScreenPainter& operator=(const ScreenPainter&) = delete;

  bool ok() const { return display_ != nullptr; }
  // One frame of change; returns once the X server has drawn it.
  void paint(quint32 counter, int blocks = 24);
  // One frame of the harder load: a photo-like picture (gradients and noise)
  // scrolled 4 pixels further over the whole screen but the marker, sent as
  // a few large images, then the marker; returns once the X server has drawn it.
  void paintScrolling(quint32 counter);
  // Adds a virtual monitor (no output) over part of the screen.
  bool addMonitor(const QString& name, int x, int y, int width, int height);
  // Fills one rectangle with a colour (0xRRGGBB); returns once the X server has drawn it.
  void fill(const QRect& rect, quint32 rgb);
  // The counter of a captured frame, when its marker is intact. scale: the
  // frame's pixels per screen pixel, for a frame shown smaller or larger.
  static std::optional<quint32> readMarker(const QImage& frame, double scale = 1.0);

 private:
  void* display_ = nullptr;
  unsigned long root_ = 0;
  void* gc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  QRandomGenerator random_{42};
  // The scrolled picture: 256 pixels wider than the screen, made on first use.
  void* picture_ = nullptr;
};

}  // namespace kelo::test
