/*
 * Drives and reads one X server through Xlib for tests. The constructor opens a connection, checks
 * that the XTest extension is present and records the screen size. Input methods fake pointer and
 * key events through XTest and then call flush(), so the server has handled them before the method
 * returns. Query methods read the pointer, key, window and pixel state back from the server.
 * Window lookups walk the root's children or the window manager's _NET_CLIENT_LIST, and grab()
 * with findColour() turns screen pixels into a bounding box. Methods that touch the server assume
 * the connection opened, so callers check ok() first.
 */
#include "tests/support/x_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace kelo::test {

namespace {

// display_ is held as void* in the header; this casts it back to the Xlib type at each use.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// Reads are of pixels another client may be drawing right now; an error (a
// window gone between two requests) must not end the program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// display_ stays null, and ok() false, when the display cannot be opened or has no XTest; in the
// second case the connection is closed again before returning.
XDesktop::XDesktop(const QString& display) {
  Display* d = XOpenDisplay(display.toLocal8Bit().constData());
  if (!d) return;
  int event, error, major, minor;
  // event, error, major and minor are only outputs here; they are not read afterwards.
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    return;
  }
  // Xlib keeps one error handler for the whole process, and it is installed only once a usable
  // connection exists.
  XSetErrorHandler(ignoreErrors);
  display_ = d;
  // size_ is the default screen's size at connect time; grab() clips every request to it.
  size_ = QSize(DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
}

XDesktop::~XDesktop() {
  if (display_) XCloseDisplay(dpy(display_));
}

// XSync with False waits until the server has handled every queued request and keeps pending
// events, so a read made straight after an input call sees its effect.
void XDesktop::flush() const { XSync(dpy(display_), False); }

void XDesktop::moveTo(QPoint at) {
  // Coordinates are absolute on the default screen; CurrentTime lets the server stamp the event
  // itself.
  XTestFakeMotionEvent(dpy(display_), DefaultScreen(dpy(display_)), at.x(), at.y(), CurrentTime);
  flush();
}

void XDesktop::press(int button) {
  XTestFakeButtonEvent(dpy(display_), unsigned(button), True, CurrentTime);
  flush();
}

void XDesktop::release(int button) {
  XTestFakeButtonEvent(dpy(display_), unsigned(button), False, CurrentTime);
  flush();
}

// The move comes first so the press lands at `at`; each of the three steps flushes on its own.
void XDesktop::click(QPoint at, int button) {
  moveTo(at);
  press(button);
  release(button);
}

QPoint XDesktop::pointer() const {
  Window root, child;
  // rx and ry start at 0, so the result is (0, 0) if the query leaves them unfilled; only the root
  // coordinates are returned.
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  XQueryPointer(dpy(display_), DefaultRootWindow(dpy(display_)), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

QList<int> XDesktop::buttonsDown() const {
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(dpy(display_), DefaultRootWindow(dpy(display_)), &root, &child, &rx, &ry, &wx, &wy, &mask);
  QList<int> held;
  // Index b - 1 maps button b to its mask: a mask holding Button1Mask and Button3Mask gives {1,
  // 3}. Buttons above 3 are never reported.
  const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask};
  for (int b = 1; b <= 3; ++b)
    if (mask & masks[b - 1]) held << b;
  return held;
}

bool XDesktop::tapKeysym(unsigned long keysym) {
  Display* d = dpy(display_);
  int minCode, maxCode;
  // Every keycode in the display's range is tried in ascending order, and the first keycode
  // carrying the keysym wins.
  XDisplayKeycodes(d, &minCode, &maxCode);
  // The key and level that give the keysym in the first group (the layout's own).
  for (int code = minCode; code <= maxCode; ++code) {
    for (unsigned level = 0; level < 2; ++level) {
      // Only levels 0 and 1 of group 0 are searched, so a keysym reachable only on a higher level
      // is not found and the method returns false.
      if (XkbKeycodeToKeysym(d, KeyCode(code), 0, int(level)) != keysym) continue;
      const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
      // Level 1 is reached by holding Shift_L around the tap and releasing it afterwards, in
      // reverse order.
      if (level == 1) XTestFakeKeyEvent(d, shift, True, CurrentTime);
      XTestFakeKeyEvent(d, unsigned(code), True, CurrentTime);
      XTestFakeKeyEvent(d, unsigned(code), False, CurrentTime);
      if (level == 1) XTestFakeKeyEvent(d, shift, False, CurrentTime);
      flush();
      return true;
    }
  }
  return false;
}

// XKeysymToKeycode gives 0 for a keysym with no key, and then nothing is sent. The key stays down
// until releaseKeysym is called.
bool XDesktop::pressKeysym(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(dpy(display_), keysym);
  if (code == 0) return false;
  XTestFakeKeyEvent(dpy(display_), code, True, CurrentTime);
  flush();
  return true;
}

bool XDesktop::releaseKeysym(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(dpy(display_), keysym);
  if (code == 0) return false;
  XTestFakeKeyEvent(dpy(display_), code, False, CurrentTime);
  flush();
  return true;
}

bool XDesktop::isDown(unsigned long keysym) const {
  const KeyCode code = XKeysymToKeycode(dpy(display_), keysym);
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(dpy(display_), keys);
  // XQueryKeymap fills 32 bytes, one bit per keycode 0 to 255: keycode 50 is bit 2 of byte 6.
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

QList<int> XDesktop::keysDown() const {
  char keys[32] = {};
  XQueryKeymap(dpy(display_), keys);
  QList<int> down;
  // Every set bit is listed, so the codes come out in ascending order.
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down << code;
  return down;
}

bool XDesktop::type(const QString& text) {
  // Each code point is mapped with xkb_utf32_to_keysym and tapped. The loop stops at the first
  // character with no key, after the earlier characters were already typed. Empty text returns
  // true.
  for (const uint ucs : text.toUcs4())
    if (!tapKeysym(xkb_utf32_to_keysym(ucs))) return false;
  return true;
}

QImage XDesktop::grab(QRect rect) const {
  Display* d = dpy(display_);
  const QRect all(QPoint(0, 0), size_);
  // An empty rect means the whole screen; any other is clipped to it. On a 1280x800 screen, (1200,
  // 700, 200, 200) becomes (1200, 700, 80, 100).
  rect = rect.isEmpty() ? all : rect.intersected(all);
  if (rect.isEmpty()) return {};
  XImage* image = XGetImage(d, DefaultRootWindow(d), rect.x(), rect.y(), unsigned(rect.width()),
                            unsigned(rect.height()), AllPlanes, ZPixmap);
  if (!image) return {};
  // out stays a null image unless the server returns 32 bits per pixel.
  QImage out;
  // 24-bit TrueColor servers (Xvfb's -screen WxHx24) keep 32 bits per pixel, 0x00RRGGBB.
  if (image->bits_per_pixel == 32)
    out = QImage(reinterpret_cast<const uchar*>(image->data), rect.width(), rect.height(), image->bytes_per_line,
                 QImage::Format_RGB32)
              .copy();
  // The pixels were deep-copied by copy(), so freeing the XImage leaves out intact.
  XDestroyImage(image);
  return out;
}

// Each scan line is read as QRgb values, so the image needs 32 bits per pixel, as grab() gives.
// Alpha is ignored. With colour (200, 0, 0) and tolerance 40, (170, 30, 10) matches but (150, 0,
// 0) does not.
std::optional<QRect> XDesktop::findColour(const QImage& image, QRgb colour, int tolerance) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      if (std::abs(qRed(p) - qRed(colour)) > tolerance || std::abs(qGreen(p) - qGreen(colour)) > tolerance ||
          std::abs(qBlue(p) - qBlue(colour)) > tolerance)
        continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // right is still -1 only when no pixel matched.
  if (right < 0) return std::nullopt;
  // QRect built from two points includes both corners, so a single match at (5, 7) gives a 1x1
  // rect.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

QList<unsigned long> XDesktop::windowsOf(qint64 pid) const {
  Display* d = dpy(display_);
  // With False the atom is created if it is missing, so the lookup itself does not fail.
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  QList<unsigned long> found;
  // Only direct children of the root are looked at; count and children are filled by this call.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // One 32-bit item is read. Xlib returns format-32 data as an array of long, hence the unsigned
    // long read.
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid)
      found << children[i];
    // The property data is freed whether the window matched or not.
    if (data) XFree(data);
  }
  if (children) XFree(children);
  // Geometry is queried on every comparison. A window whose attributes cannot be read gets an
  // empty rect, area 0, and sorts last.
  std::sort(found.begin(), found.end(), [this](unsigned long a, unsigned long b) {
    const QRect ra = geometry(a), rb = geometry(b);
    return qint64(ra.width()) * ra.height() > qint64(rb.width()) * rb.height();
  });
  return found;
}

namespace {

// A property of 32-bit items (windows, atoms, cardinals); empty when missing.
QList<unsigned long> longs(Display* d, Window window, const char* name, Atom type) {
  QList<unsigned long> values;
  Atom actual;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  // The length argument counts 32-bit units, so at most 4096 values are read. A property of
  // another type or format leaves the list empty.
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &items, &after,
                         &data) == Success &&
      data && format == 32) {
    const auto* v = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < items; ++i) values << v[i];
  }
  if (data) XFree(data);
  return values;
}

}  // namespace

QList<unsigned long> XDesktop::managedWindowsOf(qint64 pid) const {
  Display* d = dpy(display_);
  QList<unsigned long> found;
  // Windows keep the order of the client list; those without a _NET_WM_PID are skipped.
  for (unsigned long w : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    const auto owner = longs(d, w, "_NET_WM_PID", XA_CARDINAL);
    if (!owner.isEmpty() && qint64(owner.first()) == pid) found << w;
  }
  return found;
}

bool XDesktop::isFullScreen(unsigned long window) const {
  Display* d = dpy(display_);
  // Only true when the state atoms contain the full-screen atom; a missing property gives false.
  return longs(d, window, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
}

QRect XDesktop::geometry(unsigned long window) const {
  XWindowAttributes attributes;
  // A failed query gives an empty rect; otherwise x and y are as XGetWindowAttributes reports
  // them.
  if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return {};
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

void XDesktop::focus(unsigned long window) {
  XRaiseWindow(dpy(display_), window);
  // The window is raised first and then given focus; RevertToParent decides where focus goes if
  // the window becomes unviewable.
  XSetInputFocus(dpy(display_), window, RevertToParent, CurrentTime);
  flush();
}

void XDesktop::setGeometry(unsigned long window, const QRect& rect) {
  XMoveResizeWindow(dpy(display_), window, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
  flush();
}

void XDesktop::fillRoot(QRgb colour) {
  Display* d = dpy(display_);
  // Masking drops alpha and leaves the 0x00RRGGBB pixel value of the 24-bit TrueColor layout
  // described in grab(); XClearWindow then repaints the root with it.
  XSetWindowBackground(d, DefaultRootWindow(d), colour & 0xffffff);
  XClearWindow(d, DefaultRootWindow(d));
  flush();
}

}  // namespace kelo::test
