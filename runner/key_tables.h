#pragma once

#include <cstdint>
#include <unordered_map>

namespace kelo::runner {

// USB HID keyboard usage (page 7) -> the host's virtual key code.
const std::unordered_map<std::int64_t, std::uint16_t>& hidToMac();
// HID modifier usage -> its mask in an event's flag word; both keys of a pair share one.
const std::unordered_map<std::int64_t, std::uint64_t>& modifierFlag();

}  // namespace kelo::runner
