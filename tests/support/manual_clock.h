#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/clock/session_clock.h"

namespace kelo::test {

// A session clock that stands still until the test advances it; timers fire
// inside advance(), in the order of their due times.
class ManualClock : public SessionClock {
 public:
  ManualClock() = default;
  ~ManualClock() override;

  qint64 nowMs() const override { return now_; }
  std::unique_ptr<SessionTimer> makeTimer(std::function<void()> onTimeout) override;

  // Moves time forward, firing every timer that falls due on the way.
  void advance(std::chrono::milliseconds by);
  // Timers currently armed.
  int armedTimers() const;

 private:
  class Timer;
  friend class Timer;
  qint64 now_ = 0;
  std::vector<Timer*> timers_;
};

}  // namespace kelo::test
