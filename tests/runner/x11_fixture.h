#pragma once

#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "runner/input_injector.h"
#include "runner/system/system_x11.h"

namespace kelo::runner::test {

// The X11 backend with a clock that a test can move forward.
class ShiftedClockX11System : public X11System {
 public:
  double offset = 0;
  double now() override { return X11System::now() + offset; }
};

// A plain white window that records the input it receives.
class RecorderWindow : public QWidget {
 public:
  struct Mouse {
    QEvent::Type type;
    Qt::MouseButton button;
    QPoint global;
  };
  struct Key {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
  };
  std::vector<Mouse> mouse;
  std::vector<Key> keys;
  QString text;

  explicit RecorderWindow(QRect geometry);
  // Shows the window, waits until it is on screen and, when asked, has the keyboard.
  bool showAndWait(bool focus);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
};

// A plain white X window at a rectangle of device pixels, made without Qt so
// that it lies where it is put at any device-pixel ratio. It records where the
// pointer pressed on it.
class PlainWindow {
 public:
  explicit PlainWindow(QRect device);
  ~PlainWindow();
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  // Maps the window and waits until it shows.
  bool showAndWait();
  // Root positions of the presses that reached it so far.
  std::vector<QPoint> presses();

 private:
  QRect rect_;
  unsigned long id_ = 0;
  std::vector<QPoint> presses_;
};

// Sets the X keyboard layout for as long as it lives, then the US layout again.
class KeyboardLayout {
 public:
  explicit KeyboardLayout(const QString& layout);
  ~KeyboardLayout();
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct X11Fixture : ::testing::Test {
  ShiftedClockX11System system;
  InputInjector injector{system};
  engine::Messenger messenger;
  engine::MethodChannel app{&messenger, "kelo/input"};

  X11Fixture();
  engine::MethodResponse call(const std::string& method, engine::Value args = {});
  void chooseDisplay(DisplayId id);
  DisplayId monitor(int index);  // 0: left (primary), 1: right
  static QPoint pointer();
  // The colour the screen shows at a root position, and at every position of
  // a rectangle of the root.
  static QColor pixel(QPoint root);
  static QImage grab(QRect root);
  // A window's place on the screen in device pixels, as the X server has it.
  static QRect nativeGeometry(QWidget* window);
  // Whether the X server holds the key down.
  static bool keyHeld(unsigned int keycode);
  // The pointer buttons the X server holds down (Button1Mask...Button5Mask).
  static unsigned int buttonsHeld();
  // The flags of the window's size hints (WM_NORMAL_HINTS).
  static long sizeHintFlags(QWidget* window);
  // The red gamma ramp of the screen's first CRTC.
  static std::vector<unsigned short> crtcRedRamp();
};

}  // namespace kelo::runner::test
