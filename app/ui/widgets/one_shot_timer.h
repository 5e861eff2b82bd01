#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kelo {

// A restartable one-shot wait of the screens (a notice's display time, the
// viewer page's draw flushes, reconnection delays, touch gestures). The app uses
// Qt timers; tests put in timers that a manual clock fires, so that no test sleeps.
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

// Makes the timers of one owner. Destroying a timer stops it.
using TimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// Single-shot QTimers on the current thread's event loop.
TimerFactory qtTimers();

}  // namespace kelo
