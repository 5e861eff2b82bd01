/*
 * Watches each outgoing input message to track which keys and mouse buttons are down on the host,
 * so that releaseAll() can later send the matching releases.
 */
#include "app/ui/viewer/held_input.h"

#include "app/core/protocol/input_msg.h"

namespace kelo {

namespace {

// The integer under `key`, or -1.
int intOf(const Json& message, const char* key) {
  const auto it = message.find(key);
  // A missing key or a value that is not an integer gives -1, which is never recorded.
  return it != message.end() && it->is_number_integer() ? it->get<int>() : -1;
}

}  // namespace

HeldInput::HeldInput(std::function<void(const Json&)> send) : send_(std::move(send)) {}

void HeldInput::send(const Json& message) {
  const auto t = message.find("t");
  if (t != message.end() && t->is_string()) {
    const std::string& type = t->get_ref<const std::string&>();
    if (type == "kd" || type == "ku") {
      const int k = intOf(message, "k");
      // Removing first keeps each key once: an auto-repeated "kd" moves the key to the end instead
      // of adding it twice, and a "ku" just drops it.
      keys_.removeAll(k);
      if (type == "kd" && k >= 0) keys_.append(k);
    } else if (type == "md" || type == "mu") {
      const int b = intOf(message, "b");
      buttons_.removeAll(b);
      if (type == "md" && b >= 0) buttons_.append(b);
    }
  }
  send_(message);
}

void HeldInput::releaseAll() {
  // Taken first: sending may come back here.
  const QList<int> buttons = std::exchange(buttons_, {});
  const QList<int> keys = std::exchange(keys_, {});
  // Buttons go up before keys, and each list goes latest first: keys pressed as Ctrl then C are
  // released as C then Ctrl.
  for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) send_(InputMsg::up(*it));
  for (auto it = keys.crbegin(); it != keys.crend(); ++it) send_(InputMsg::keyUp(*it));
}

void HeldInput::forget() {
  keys_.clear();
  buttons_.clear();
}

}  // namespace kelo
