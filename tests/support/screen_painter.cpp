#include "tests/support/screen_painter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kelo::test {

namespace {
constexpr int kBits = 24;
constexpr int kCell = 16;
// Frame counters always have the top bit pair 10 so a blank frame reads as nothing.
constexpr quint32 kTag = 0x800000;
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
  XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
  XCloseDisplay(static_cast<Display*>(display_));
}

void ScreenPainter::paint(quint32 counter, int blocks) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  auto gc = static_cast<GC>(gc_);
  for (int i = 0; i < blocks; ++i) {
    XSetForeground(d, gc, random_.generate() & 0xffffff);
    XFillRectangle(d, root_, gc, int(random_.bounded(qMax(1, width_ - 120))), int(random_.bounded(qMax(1, height_ - 120)) + kCell * 2),
                   120, 120);
  }
  const quint32 value = (counter & 0x7fffff) | kTag;
  for (int bit = 0; bit < kBits; ++bit) {
    XSetForeground(d, gc, (value >> (kBits - 1 - bit)) & 1 ? 0xffffff : 0x000000);
    XFillRectangle(d, root_, gc, bit * kCell, 0, kCell, kCell);
  }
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
  if (scale <= 0 || frame.width() < kBits * kCell * scale || frame.height() < kCell * scale) return std::nullopt;
  quint32 value = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    const QRgb p = frame.pixel(int((bit * kCell + kCell / 2) * scale), int(kCell / 2 * scale));
    int level = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
    if (level > 90 && level < 165) return std::nullopt;  // between frames or blurred
    value = (value << 1) | (level >= 165 ? 1u : 0u);
  }
  if ((value & 0xc00000) != kTag) return std::nullopt;
  return value & 0x7fffff;
}

}  // namespace kelo::test
