/*
 * Gives tests a clock whose time moves only inside advance(). Each timer made by makeTimer() adds
 * itself to the clock's list. advance() then keeps picking the earliest active timer due by the
 * target time, sets now_ to that due time and calls it. Clock and timers point at each other, and
 * whichever is destroyed first unlinks the other.
 */
#include "tests/support/manual_clock.h"

#include <algorithm>

namespace kelo::test {

class ManualClock::Timer : public SessionTimer {
 public:
  Timer(ManualClock* clock, std::function<void()> onTimeout) : clock_(clock), onTimeout_(std::move(onTimeout)) {
    clock_->timers_.push_back(this);
  }
  ~Timer() override {
    if (clock_) std::erase(clock_->timers_, this);
  }
  void start(std::chrono::milliseconds delay, bool repeat) override {
    period_ = std::max<qint64>(delay.count(), 0);
    repeat_ = repeat;
    due_ = (clock_ ? clock_->now_ : 0) + period_;
    active_ = true;
  }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }

  ManualClock* clock_;
  std::function<void()> onTimeout_;
  qint64 period_ = 0;
  qint64 due_ = 0;
  bool repeat_ = false;
  bool active_ = false;
};

ManualClock::~ManualClock() {
  // Timers may outlive the clock; clearing their back pointer keeps their destructors away from
  // the freed list and makes a later start() count from zero.
  for (Timer* t : timers_) t->clock_ = nullptr;
}

std::unique_ptr<SessionTimer> ManualClock::makeTimer(std::function<void()> onTimeout) {
  return std::make_unique<Timer>(this, std::move(onTimeout));
}

void ManualClock::advance(std::chrono::milliseconds by) {
  const qint64 end = now_ + by.count();
  for (;;) {
    // The earliest due timer; a callback may stop, start or destroy timers.
    Timer* next = nullptr;
    for (Timer* t : timers_)
      if (t->active_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
    if (!next) break;
    now_ = std::max(now_, next->due_);
    // A repeating timer with period 0 still moves forward by 1 ms, so advance() ends instead of
    // firing it forever.
    if (next->repeat_)
      next->due_ += std::max<qint64>(next->period_, 1);
    else
      next->active_ = false;
    // The callback is copied before the call because it may destroy this timer.
    auto fire = next->onTimeout_;
    fire();
  }
  now_ = end;
}

int ManualClock::armedTimers() const {
  return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](const Timer* t) { return t->active_; }));
}

}  // namespace kelo::test
