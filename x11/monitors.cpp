/*
 * Lists the monitors of an X display's default screen through XRandR, using each monitor's name
 * atom as its id and the atom's text as its name. When XRandR lists none, one monitor covering the
 * whole screen is listed instead, and the first monitor is made primary when none is. The second
 * entry opens its own connection from DISPLAY and closes it once the list is built.
 */
#include "x11/monitors.h"

#include <algorithm>

// Xlib last: its macros (Bool, Status, None) clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace kelo::x11 {

std::vector<Monitor> listMonitors(_XDisplay* display) {
  std::vector<Monitor> list;
  int count = 0;
  // True asks XRandR for active monitors only.
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  for (int i = 0; info && i < count; ++i) {
    char* atom = XGetAtomName(display, info[i].name);
    // An atom with no text gives an empty name.
    list.push_back({static_cast<std::uint32_t>(info[i].name), QString::fromUtf8(atom ? atom : ""),
                    QRect(info[i].x, info[i].y, info[i].width, info[i].height), info[i].primary != 0});
    if (atom) XFree(atom);
  }
  if (info) XRRFreeMonitors(info);
  if (list.empty()) {
    const int screen = DefaultScreen(display);
    list.push_back({1, QStringLiteral("screen"),
                    QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)), true});
  }
  // This runs after the fallback, so list.front() always exists here.
  if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.primary; })) list.front().primary = true;
  return list;
}

std::optional<std::vector<Monitor>> listMonitorsOfDefaultDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::vector<Monitor> list = listMonitors(display);
  XCloseDisplay(display);
  return list;
}

}  // namespace kelo::x11
