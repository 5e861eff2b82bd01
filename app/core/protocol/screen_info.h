#pragma once

#include <QString>

namespace kelo {

// One display of the host as the viewer lists it, built from a "screens" message.
struct ScreenInfo {
  int index = 0;  // the display's index on the host, which "scr" names
  QString name;   // "Ekran" when the host sent none

  bool operator==(const ScreenInfo&) const = default;
};

}  // namespace kelo
