#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QRect>
#include <QString>

struct _XDisplay;

namespace kelo::x11 {

// One monitor of an X screen as XRandR reports it.
struct Monitor {
  // The monitor's name atom. It is the id of a display everywhere in the
  // program: the capture source and the display that input goes to are
  // chosen by this one number.
  std::uint32_t id = 0;
  QString name;  // the atom's text, e.g. "DP-1"
  QRect rect;    // in root-window coordinates
  bool primary = false;
};

// The monitors of the display's default screen, in XRandR's order. Without
// XRandR monitors the whole screen is one monitor, id 1, named "screen".
// Exactly one monitor is primary: XRandR's primary, else the first.
std::vector<Monitor> listMonitors(_XDisplay* display);

// The same over a connection of its own to the X display named by DISPLAY,
// closed before it returns; nothing when there is no X display.
std::optional<std::vector<Monitor>> listMonitorsOfDefaultDisplay();

}  // namespace kelo::x11
