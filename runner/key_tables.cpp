#include "runner/key_tables.h"

#include <linux/input-event-codes.h>

#include "runner/system/events.h"

namespace kelo::runner {

namespace {

// X numbers the keys of evdev keyboards by the kernel's key code plus 8.
constexpr std::uint8_t x(int kernelKey) { return static_cast<std::uint8_t>(kernelKey + 8); }

}  // namespace

const std::unordered_map<std::int64_t, std::uint8_t>& usageToKeycode() {
  static const auto table = [] {
    std::unordered_map<std::int64_t, std::uint8_t> t;
    auto run = [&t](std::int64_t firstUsage, std::initializer_list<int> kernelKeys) {
      for (int key : kernelKeys) t[firstUsage++] = x(key);
    };
    run(4, {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
            KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z});
    run(30, {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9, KEY_0});
    // The US backslash and the ISO key beside Enter (non-US #) are one key to the kernel.
    run(40, {KEY_ENTER, KEY_ESC, KEY_BACKSPACE, KEY_TAB, KEY_SPACE, KEY_MINUS, KEY_EQUAL, KEY_LEFTBRACE,
             KEY_RIGHTBRACE, KEY_BACKSLASH, KEY_BACKSLASH, KEY_SEMICOLON, KEY_APOSTROPHE, KEY_GRAVE, KEY_COMMA,
             KEY_DOT, KEY_SLASH, KEY_CAPSLOCK});
    run(58, {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12});
    run(73, {KEY_INSERT, KEY_HOME, KEY_PAGEUP, KEY_DELETE, KEY_END, KEY_PAGEDOWN, KEY_RIGHT, KEY_LEFT, KEY_DOWN,
             KEY_UP});
    run(83, {KEY_NUMLOCK, KEY_KPSLASH, KEY_KPASTERISK, KEY_KPMINUS, KEY_KPPLUS, KEY_KPENTER, KEY_KP1, KEY_KP2,
             KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9, KEY_KP0, KEY_KPDOT});
    // The ISO key beside the left Shift.
    run(100, {KEY_102ND});
    run(224, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_LEFTALT, KEY_LEFTMETA, KEY_RIGHTCTRL, KEY_RIGHTSHIFT, KEY_RIGHTALT,
              KEY_RIGHTMETA});
    return t;
  }();
  return table;
}

const std::unordered_map<std::int64_t, std::uint64_t>& modifierFlag() {
  static const std::unordered_map<std::int64_t, std::uint64_t> table{
      {224, eventFlags::control}, {228, eventFlags::control}, {225, eventFlags::shift}, {229, eventFlags::shift},
      {226, eventFlags::option},  {230, eventFlags::option},  {227, eventFlags::command}, {231, eventFlags::command},
  };
  return table;
}

}  // namespace kelo::runner
