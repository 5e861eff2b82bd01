#pragma once

namespace kelo {

// What the host program may do on this desktop.
struct PermissionStatus {
  bool accessibility = false;  // input injection works
  bool screen = false;         // screen capture works

  // The answer when the host program has no handler for the status method.
  static constexpr PermissionStatus granted() { return PermissionStatus{true, true}; }

  bool operator==(const PermissionStatus&) const = default;
};

}  // namespace kelo
