#pragma once

#include <cstdint>
#include <unordered_map>

namespace kelo::runner {

// USB HID keyboard usage (page 7, what a viewer sends as "k") -> the X key code
// of the key in that place on a PC keyboard. Positions, not symbols: the
// desktop's keyboard layout decides what each key types. Usages without an
// entry (Print Screen, Scroll Lock, Pause, F13 and above, the international
// and media keys) inject nothing.
const std::unordered_map<std::int64_t, std::uint8_t>& usageToKeycode();
// HID modifier usage -> its mask in an event's flag word; both keys of a pair share one.
const std::unordered_map<std::int64_t, std::uint64_t>& modifierFlag();

}  // namespace kelo::runner
