#pragma once

#include <functional>

#include <QList>

#include "base/json.h"

namespace kelo {

// What the viewer holds pressed on the host: every input message of the page
// passes through here on its way to the session, and the keys ("kd" without
// its "ku") and mouse buttons ("md" without its "mu") still down are kept.
// When the page's keyboard and pointer stop reaching the host (the video area
// loses the focus, its tab is left, the window is deactivated, the page goes)
// releaseAll() lets them go there, so that no key or button stays pressed on
// the remote computer while the viewer can no longer release it.
class HeldInput {
 public:
  // `send` is the session's sendInput.
  explicit HeldInput(std::function<void(const Json&)> send);
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  // Passes one input message on, noting what it presses or releases.
  void send(const Json& message);

  // The keys (HID usages) and buttons down on the host, in the order pressed.
  const QList<int>& keys() const { return keys_; }
  const QList<int>& buttons() const { return buttons_; }
  bool empty() const { return keys_.isEmpty() && buttons_.isEmpty(); }

  // Sends "mu" for each button and "ku" for each key still down, the latest
  // pressed first, and forgets them.
  void releaseAll();
  // Forgets what is down without sending (the session is gone: so is what it pressed).
  void forget();

 private:
  std::function<void(const Json&)> send_;
  QList<int> keys_;
  QList<int> buttons_;
};

}  // namespace kelo
