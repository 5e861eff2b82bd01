#pragma once

#include <chrono>

#include <QDateTime>
#include <QList>

#include "app/ui/widgets/one_shot_timer.h"

namespace kelo::test {

// A clock that moves only when a test advances it, with the timers that fire
// by it: no test of the viewer's input logic waits on real time.
class ManualTimers {
 public:
  ManualTimers();
  ~ManualTimers();
  ManualTimers(const ManualTimers&) = delete;
  ManualTimers& operator=(const ManualTimers&) = delete;

  // Timers on this clock; the clock must outlive them.
  TimerFactory timers();
  // Moves the clock forward, firing each due timer at its time, in time order
  // (timers that fire start others that may fall due in the same advance).
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds elapsed() const { return now_; }
  // Wall-clock time: a fixed local start plus the elapsed time.
  QDateTime now() const;
  // Timers that are running.
  int activeTimers() const;

  class Timer;

 private:
  friend class Timer;
  std::chrono::milliseconds now_{0};
  QDateTime start_;
  QList<Timer*> timers_;
};

}  // namespace kelo::test
