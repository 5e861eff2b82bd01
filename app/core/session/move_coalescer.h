#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/json.h"
#include "app/core/clock/session_clock.h"

namespace kelo {

// The viewer's pointer moves, coalesced: a move waits at most one window
// (8 ms) and only the newest position is kept, so at most one "mm" leaves per
// window, on the unordered "mv" channel. flush() sends a waiting position at
// once on the ordered "ctl" channel instead: the session flushes before every
// other input message, so that a button, key or text never overtakes the last
// pointer position.
//
// idle --move--> waiting (timer armed; later moves only replace the position)
// waiting --timer--> idle, "mm" sent on "mv"
// waiting --flush--> idle, "mm" sent on "ctl", timer cancelled
// any --cancel--> idle, nothing sent
class MoveCoalescer {
 public:
  static constexpr std::chrono::milliseconds kWindow{8};
  using Send = std::function<void(const Json&)>;

  // onMoveChannel sends on "mv", onControlChannel on "ctl".
  MoveCoalescer(SessionClock& clock, Send onMoveChannel, Send onControlChannel,
                std::chrono::milliseconds window = kWindow);

  // x, y: fractions 0..1 of the shown frame.
  void move(double x, double y);
  // Sends a waiting position on "ctl" at once; nothing when none waits.
  void flush();
  // Forgets a waiting position and stops the timer (the session's release).
  void cancel();

  bool waiting() const { return pending_.has_value(); }
  bool timerArmed() const { return timer_->isActive(); }

 private:
  void fire();

  Send onMoveChannel_;
  Send onControlChannel_;
  std::chrono::milliseconds window_;
  std::unique_ptr<SessionTimer> timer_;
  std::optional<std::pair<double, double>> pending_;
};

}  // namespace kelo
