#include "tests/ui/viewer/manual_timers.h"

#include <functional>

namespace kelo::test {

class ManualTimers::Timer : public OneShotTimer {
 public:
  explicit Timer(ManualTimers& clock) : clock_(clock) { clock_.timers_.append(this); }
  ~Timer() override { clock_.timers_.removeOne(this); }

  void start(std::chrono::milliseconds after, std::function<void()> fire) override {
    due_ = clock_.now_ + after;
    fire_ = std::move(fire);
    active_ = true;
  }
  void stop() override {
    active_ = false;
    fire_ = nullptr;
  }
  bool isActive() const override { return active_; }

  std::chrono::milliseconds due() const { return due_; }
  void fire() {
    active_ = false;
    auto f = std::move(fire_);
    fire_ = nullptr;
    if (f) f();
  }

 private:
  ManualTimers& clock_;
  std::chrono::milliseconds due_{0};
  std::function<void()> fire_;
  bool active_ = false;
};

ManualTimers::ManualTimers() : start_(QDate(2024, 3, 1), QTime(10, 0)) {}

ManualTimers::~ManualTimers() = default;

TimerFactory ManualTimers::timers() {
  return [this] { return std::make_unique<Timer>(*this); };
}

void ManualTimers::advance(std::chrono::milliseconds by) {
  const auto target = now_ + by;
  for (;;) {
    Timer* next = nullptr;
    for (Timer* t : timers_)
      if (t->isActive() && t->due() <= target && (!next || t->due() < next->due())) next = t;
    if (!next) break;
    now_ = next->due();
    next->fire();
  }
  now_ = target;
}

QDateTime ManualTimers::now() const { return start_.addMSecs(now_.count()); }

int ManualTimers::activeTimers() const {
  int n = 0;
  for (const Timer* t : timers_) n += t->isActive() ? 1 : 0;
  return n;
}

}  // namespace kelo::test
