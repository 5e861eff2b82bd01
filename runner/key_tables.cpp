#include "runner/key_tables.h"

#include "runner/system/events.h"

namespace kelo::runner {

const std::unordered_map<std::int64_t, std::uint16_t>& hidToMac() {
  static const auto table = [] {
    std::unordered_map<std::int64_t, std::uint16_t> t;
    auto run = [&t](std::int64_t firstUsage, std::initializer_list<std::uint16_t> codes) {
      for (std::uint16_t code : codes) t[firstUsage++] = code;
    };
    // Letters a to z.
    run(4, {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6});
    // Digits 1 to 9, then 0.
    run(30, {18, 19, 20, 21, 23, 22, 26, 28, 25, 29});
    // Return, Escape, Backspace, Tab, Space, - = [ ] \ non-US # ; ' ` , . / Caps Lock.
    run(40, {36, 53, 51, 48, 49, 27, 24, 33, 30, 42, 42, 41, 39, 50, 43, 47, 44, 57});
    // F1 to F12.
    run(58, {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111});
    // Insert, Home, Page Up, Delete Forward, End, Page Down, arrows right, left, down, up.
    run(73, {114, 115, 116, 117, 119, 121, 124, 123, 125, 126});
    // Keypad: Num Lock, / * - + Enter, 1 to 9, 0, full stop.
    run(83, {71, 75, 67, 78, 69, 76, 83, 84, 85, 86, 87, 88, 89, 91, 92, 82, 65});
    // Non-US backslash.
    run(100, {10});
    // Left Control, Shift, Alt, GUI, then the right ones.
    run(224, {59, 56, 58, 55, 62, 60, 61, 54});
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
