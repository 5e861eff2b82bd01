#pragma once

#include <span>

#include <Qt>

class QKeyEvent;

namespace kelo {

// USB HID usages of the keyboard page (modifiers 224-231: left Control, Shift,
// Alt, GUI, then the right ones) for the keys of a local keyboard. The viewer
// sends the physical key, whatever the local layout types with it: the host's
// own layout decides the character, so a Turkish Q keyboard's "ı" key goes out
// as the key in the place of the US "i" (0x0C).
class HidUsage {
 public:
  HidUsage() = delete;

  // X11 numbers the keys of evdev keyboards by the kernel's code plus 8.
  static constexpr int kX11KeycodeOffset = 8;

  // One key of the kernel's input-event codes with its usage.
  struct EvdevKey {
    const char* name;  // the kernel's KEY_* name
    int code;          // its value in <linux/input-event-codes.h>
    int usage;         // the usage of the key in that place
  };
  // Every kernel key that has a usage on the keyboard page, in usage order.
  static std::span<const EvdevKey> evdevKeys();

  // The usage of a kernel key code; 0 when the key has none on the keyboard
  // page (media and browser keys, for instance).
  static int fromEvdev(int code);
  // The usage of an X11 key code (QKeyEvent::nativeScanCode() under X11); 0 as above.
  static int fromX11Keycode(quint32 keycode);
  // The usage of a Qt key, for key events that report no physical key (no native
  // scan code): the key's place on a US keyboard, the left one of a modifier
  // pair, the keypad's keys with Qt::KeypadModifier. 0 when the key has no place.
  static int fromQtKey(int key, Qt::KeyboardModifiers modifiers);
  // The usage of the key that an event reports: its physical key when the event
  // carries a native scan code, else the place of its Qt key; 0 when neither.
  static int forKeyEvent(const QKeyEvent& event);
};

}  // namespace kelo
