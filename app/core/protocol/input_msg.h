#pragma once

#include <QString>

#include "base/json.h"

namespace kelo {

// Builders of the viewer's input messages: pointer, buttons, wheel, keys and
// text. The host passes these messages unchanged to its injector. The builders
// neither clamp nor check: the viewer page hands in positions already clamped
// to 0..1 and key codes already masked to 16 bits.
class InputMsg {
 public:
  InputMsg() = delete;

  // Pointer position as fractions 0..1 of the host's shown frame (0,0 top left): {"t":"mm","x","y"}.
  static Json move(double x, double y);
  // Button 0 primary, 1 secondary, 2 middle: {"t":"md","b"} and {"t":"mu","b"}.
  static Json down(int b);
  static Json up(int b);
  // Scroll amounts in logical pixels: {"t":"wh","dx","dy"}.
  static Json wheel(double dx, double dy);
  // USB HID usage ID of the keyboard page: {"t":"kd","k"} and {"t":"ku","k"}.
  static Json keyDown(int k);
  static Json keyUp(int k);
  // Text to type: {"t":"tx","s"}.
  static Json text(const QString& s);

  // Whether "t" names one of the messages above.
  static bool isInputType(const QString& t);
};

}  // namespace kelo
