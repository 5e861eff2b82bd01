/*
 * Backs qtTimers(): each timer the factory makes wraps its own single-shot QTimer and the callback
 * of its latest start().
 */
#include "app/ui/widgets/one_shot_timer.h"

#include <QTimer>

namespace kelo {

namespace {

class QtOneShotTimer : public OneShotTimer {
 public:
  QtOneShotTimer() {
    timer_.setSingleShot(true);
    // Asks Qt to keep millisecond accuracy rather than coarsen the wait.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback may start the timer again, so it runs from a copy.
      auto fire = std::move(fire_);
      fire_ = nullptr;
      if (fire) fire();
    });
  }

  void start(std::chrono::milliseconds after, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(after);
  }

  void stop() override {
    timer_.stop();
    fire_ = nullptr;
  }

  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

TimerFactory qtTimers() {
  // Every call of the factory yields a new, independent timer.
  return [] { return std::make_unique<QtOneShotTimer>(); };
}

}  // namespace kelo
