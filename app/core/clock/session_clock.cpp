#include "app/core/clock/session_clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kelo {

namespace {

class QtSessionTimer : public SessionTimer {
 public:
  explicit QtSessionTimer(std::function<void()> onTimeout) {
    // The pointer window is a few milliseconds: a coarse timer's slack would be a large part of it.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(onTimeout)] { fire(); });
  }
  void start(std::chrono::milliseconds delay, bool repeat) override {
    timer_.setSingleShot(!repeat);
    timer_.start(delay);
  }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

class QtSessionClock : public SessionClock {
 public:
  QtSessionClock() { elapsed_.start(); }
  qint64 nowMs() const override { return elapsed_.elapsed(); }
  std::unique_ptr<SessionTimer> makeTimer(std::function<void()> onTimeout) override {
    return std::make_unique<QtSessionTimer>(std::move(onTimeout));
  }

 private:
  QElapsedTimer elapsed_;
};

// A one-shot wait on any session timer.
class ClockOneShot : public OneShotTimer {
 public:
  explicit ClockOneShot(SessionClock& clock)
      : timer_(clock.makeTimer([this] {
          // The callback may start the timer again, so it runs from a copy.
          auto fire = std::move(fire_);
          fire_ = nullptr;
          if (fire) fire();
        })) {}
  void start(std::chrono::milliseconds after, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_->start(after);
  }
  void stop() override {
    timer_->stop();
    fire_ = nullptr;
  }
  bool isActive() const override { return timer_->isActive(); }

 private:
  std::unique_ptr<SessionTimer> timer_;
  std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<OneShotTimer> SessionClock::makeOneShot() { return std::make_unique<ClockOneShot>(*this); }

std::shared_ptr<SessionClock> SessionClock::standard() {
  static const auto clock = std::make_shared<QtSessionClock>();
  return clock;
}

}  // namespace kelo
