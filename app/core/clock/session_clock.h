#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QtGlobal>

namespace kelo {

// A timer made by a SessionClock. Destroying it cancels it.
class SessionTimer {
 public:
  virtual ~SessionTimer() = default;
  // (Re)arms the timer: it fires once after `delay`, or every `delay` when repeating.
  virtual void start(std::chrono::milliseconds delay, bool repeat = false) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// A restartable one-shot wait whose callback comes with each start: the
// screens' waits (a notice's display time, draw flushes, reconnection delays,
// touch gestures). Made by SessionClock::makeOneShot(); destroying it stops it.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  // Calls `fire` once after `after`, replacing a wait that was running. `fire`
  // may start the timer again but must not destroy it (an owner that goes away
  // in response uses deleteLater()).
  virtual void start(std::chrono::milliseconds after, std::function<void()> fire) = 0;
  // Forgets a running wait; `fire` is not called.
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// Time and timers of a session and of its screens, so that the short periodic work of a session
// (pointer coalescing, statistics, clipboard polls) can be driven step by step
// in tests; app/ has no other clock. The standard clock is Qt's timers on the
// event loop.
class SessionClock {
 public:
  virtual ~SessionClock() = default;
  // Milliseconds on a monotonic clock.
  virtual qint64 nowMs() const = 0;
  // A stopped timer that calls onTimeout on the event loop each time it fires.
  virtual std::unique_ptr<SessionTimer> makeTimer(std::function<void()> onTimeout) = 0;
  // A stopped one-shot timer on this clock; the clock must outlive it.
  std::unique_ptr<OneShotTimer> makeOneShot();

  static std::shared_ptr<SessionClock> standard();
};

}  // namespace kelo
