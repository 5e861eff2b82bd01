#pragma once

#include <optional>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace kelo::test {

// One X display as a person and a window manager act on it: XTest pointer and
// keys, what the screen shows (read back from the server), the top-level
// windows of a process, and the root window's background. Each object has a
// connection of its own; use it on one thread.
class XDesktop {
 public:
  explicit XDesktop(const QString& display);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool ok() const { return display_ != nullptr; }
  QSize size() const { return size_; }

  // The pointer, through XTest: moves, buttons (1 left, 2 middle, 3 right).
  void moveTo(QPoint at);
  void press(int button = 1);
  void release(int button = 1);
  void click(QPoint at, int button = 1);
  QPoint pointer() const;
  // The pointer buttons held down on the server (1 left, 2 middle, 3 right), whoever pressed them.
  QList<int> buttonsDown() const;
  // Types text with the keys of the display's current layout (Shift for the
  // second level); false when a character has no key there.
  bool type(const QString& text);
  // Presses and releases the key of one keysym (e.g. XK_Return).
  bool tapKeysym(unsigned long keysym);
  // Presses, or releases, the key of one keysym alone (a modifier held down).
  bool pressKeysym(unsigned long keysym);
  bool releaseKeysym(unsigned long keysym);
  // Whether the key of a keysym is down on the server, whoever pressed it.
  bool isDown(unsigned long keysym) const;
  // The key codes held down on the server, whoever pressed them.
  QList<int> keysDown() const;

  // The screen's pixels in `rect` (all of it when empty), as the server holds them.
  QImage grab(QRect rect = {}) const;
  // The bounding box of the pixels within `tolerance` (per channel) of `colour`.
  static std::optional<QRect> findColour(const QImage& image, QRgb colour, int tolerance = 40);

  // Top-level windows of a process (by _NET_WM_PID), biggest first.
  QList<unsigned long> windowsOf(qint64 pid) const;
  QRect geometry(unsigned long window) const;
  // What a window manager does: gives a window the keyboard focus, moves and sizes it.
  void focus(unsigned long window);
  void setGeometry(unsigned long window, const QRect& rect);
  // Windows of a process a window manager manages (its _NET_CLIENT_LIST on
  // the root window): empty while none runs, or before it took them over.
  QList<unsigned long> managedWindowsOf(qint64 pid) const;
  // Whether the window manager shows a window full screen (_NET_WM_STATE).
  bool isFullScreen(unsigned long window) const;
  // Fills the root window with a colour (its background).
  void fillRoot(QRgb colour);

 private:
  void flush() const;
  void* display_ = nullptr;
  QSize size_;
};

}  // namespace kelo::test
