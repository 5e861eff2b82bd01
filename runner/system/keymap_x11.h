#pragma once

#include <cstdint>

namespace kelo::runner {

// The X key code at the keyboard position that the host's virtual key code
// names (X key codes of evdev keyboards: the kernel's code plus 8); 0 when the
// position has no key on a PC keyboard.
unsigned int xKeycodeForVirtualKey(std::uint16_t virtualKey);

}  // namespace kelo::runner
