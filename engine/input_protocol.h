#pragma once

#include <array>
#include <string_view>

namespace kelo::engine::input {

// The one channel between the app library and the host program: both ends
// open it by this name on the engine's messenger.
inline constexpr std::string_view kChannel = "kelo/input";

// The types ("t") of the viewer's input messages. The host session passes them
// to the host program's "inject" unchanged, and the host program's injector
// dispatches on them; anything else is not input.
inline constexpr std::string_view kMove = "mm";      // {"x","y"}: fractions 0..1 of the shown frame
inline constexpr std::string_view kDown = "md";      // {"b"}: 0 primary, 1 secondary, 2 middle
inline constexpr std::string_view kUp = "mu";        // {"b"}
inline constexpr std::string_view kWheel = "wh";     // {"dx","dy"}: logical pixels
inline constexpr std::string_view kKeyDown = "kd";   // {"k"}: USB HID usage of the keyboard page
inline constexpr std::string_view kKeyUp = "ku";     // {"k"}
inline constexpr std::string_view kText = "tx";      // {"s"}: text to type

inline constexpr std::array<std::string_view, 7> kTypes = {kMove, kDown, kUp, kWheel, kKeyDown, kKeyUp, kText};

inline bool isInputType(std::string_view type) {
  for (std::string_view t : kTypes)
    if (t == type) return true;
  return false;
}

}  // namespace kelo::engine::input
