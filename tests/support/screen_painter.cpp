/*
 * Paints the root window of an X display so tests can check what a screen capture saw. Each frame
 * gets a row of 24 black or white 16-pixel cells at the top left that encodes a counter, drawn
 * over either random coloured blocks or a scrolling photo-like picture. readMarker() decodes that
 * row from a captured image. The display, GC and picture are held as opaque pointers and freed in
 * the destructor, and without a display every method does nothing.
 */
#include "tests/support/screen_painter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>

namespace kelo::test {

namespace {
constexpr int kBits = 24;
constexpr int kCell = 16;
// Frame counters always have the top bit pair 10 so a blank frame reads as nothing.
constexpr quint32 kTag = 0x800000;
// How far the scrolled picture reaches beyond the screen, and its step a frame.
constexpr int kScrollSpan = 256;
constexpr int kScrollStep = 4;

void drawMarker(Display* d, Window root, GC gc, quint32 counter) {
  // Only the counter's low 23 bits are kept, below the tag. Example: counter 5 paints 0x800005,
  // which is one white cell, 20 black cells, then white, black, white.
  const quint32 value = (counter & 0x7fffff) | kTag;
  for (int bit = 0; bit < kBits; ++bit) {
    // Cells run from the most significant bit at x = 0 to the right.
    XSetForeground(d, gc, (value >> (kBits - 1 - bit)) & 1 ? 0xffffff : 0x000000);
    XFillRectangle(d, root, gc, bit * kCell, 0, kCell, kCell);
  }
}
}  // namespace

ScreenPainter::ScreenPainter(const QString& display) {
  Display* d = XOpenDisplay(display.toLocal8Bit().constData());
  if (!d) return;
  display_ = d;
  root_ = DefaultRootWindow(d);
  gc_ = XCreateGC(d, root_, 0, nullptr);
  width_ = DisplayWidth(d, DefaultScreen(d));
  height_ = DisplayHeight(d, DefaultScreen(d));
}

ScreenPainter::~ScreenPainter() {
  if (!display_) return;
  if (picture_) XDestroyImage(static_cast<XImage*>(picture_));
  XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
  XCloseDisplay(static_cast<Display*>(display_));
}

void ScreenPainter::paint(quint32 counter, int blocks) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  auto gc = static_cast<GC>(gc_);
  for (int i = 0; i < blocks; ++i) {
    XSetForeground(d, gc, random_.generate() & 0xffffff);
    // Blocks are 120 pixels square and start at least 32 pixels down, below the marker row.
    XFillRectangle(d, root_, gc, int(random_.bounded(qMax(1, width_ - 120))), int(random_.bounded(qMax(1, height_ - 120)) + kCell * 2),
                   120, 120);
  }
  drawMarker(d, root_, gc, counter);
  XSync(d, False);
}

void ScreenPainter::paintScrolling(quint32 counter) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  auto gc = static_cast<GC>(gc_);
  const int screen = DefaultScreen(d);
  if (!picture_) {
    const int w = width_ + kScrollSpan, h = height_;
    // The picture is kScrollSpan pixels wider than the screen, so any offset from 0 to 255 still
    // fills the screen's width.
    auto* pixels = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * 4));
    XImage* image = pixels ? XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0,
                                          pixels, unsigned(w), unsigned(h), 32, 0)
                           : nullptr;
    if (!image) {
      std::free(pixels);
      return;
    }
    // Smooth gradients and waves with grain on top, as in a photograph: every
    // block differs from its neighbours, and nothing repeats as the picture moves.
    QRandomGenerator grain(7);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int noise = int(grain.bounded(31)) - 15;
        const auto clamp = [](int v) { return quint32(std::min(255, std::max(0, v))); };
        const int r = (x + y) * 255 / (w + h) + noise;
        const int g = y * 255 / h + noise;
        const int b = 128 + int(96 * std::sin(x / 41.0) * std::cos(y / 29.0)) + noise;
        XPutPixel(image, x, y, (clamp(r) << 16) | (clamp(g) << 8) | clamp(b));
      }
    }
    picture_ = image;
  }
  auto* image = static_cast<XImage*>(picture_);
  // Example: counter 70 gives 280 % 256 = 24.
  const int offset = int(counter * kScrollStep % kScrollSpan);
  const int markerWidth = kBits * kCell;
  // Around the marker: the rest of its row, then everything below it.
  XPutImage(d, root_, gc, image, offset + markerWidth, 0, markerWidth, 0, unsigned(width_ - markerWidth),
            unsigned(kCell));
  // The rest of the screen is copied from the same offset, so the whole picture shifts left by
  // offset pixels.
  XPutImage(d, root_, gc, image, offset, kCell, 0, kCell, unsigned(width_), unsigned(height_ - kCell));
  drawMarker(d, root_, gc, counter);
  XSync(d, False);
}

bool ScreenPainter::addMonitor(const QString& name, int x, int y, int width, int height) {
  if (!display_) return false;
  auto* d = static_cast<Display*>(display_);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 0);
  if (!monitor) return false;
  monitor->name = XInternAtom(d, name.toUtf8().constData(), False);
  monitor->x = x;
  monitor->y = y;
  monitor->width = width;
  monitor->height = height;
  // The physical size in millimetres is set to a quarter of the size in pixels.
  monitor->mwidth = width / 4;
  monitor->mheight = height / 4;
  XRRSetMonitor(d, root_, monitor);
  XRRFreeMonitors(monitor);
  XSync(d, False);
  return true;
}

void ScreenPainter::fill(const QRect& rect, quint32 rgb) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  auto gc = static_cast<GC>(gc_);
  XSetForeground(d, gc, rgb & 0xffffff);
  XFillRectangle(d, root_, gc, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
  XSync(d, False);
}

std::optional<quint32> ScreenPainter::readMarker(const QImage& frame, double scale) {
  // scale maps screen pixels to frame pixels, such as 0.5 for a half-size capture, and the frame
  // must hold the whole marker row.
  if (scale <= 0 || frame.width() < kBits * kCell * scale || frame.height() < kCell * scale) return std::nullopt;
  quint32 value = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    const QRgb p = frame.pixel(int((bit * kCell + kCell / 2) * scale), int(kCell / 2 * scale));
    // Brightness is the mean of the three channels at each cell's centre; 165 and above reads as
    // 1, and 90 and below reads as 0.
    int level = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
    if (level > 90 && level < 165) return std::nullopt;  // between frames or blurred
    value = (value << 1) | (level >= 165 ? 1u : 0u);
  }
  // The top two bits must read 1 then 0, so an all-black frame (0) and an all-white one (0xffffff)
  // are both rejected.
  if ((value & 0xc00000) != kTag) return std::nullopt;
  return value & 0x7fffff;
}

}  // namespace kelo::test
