#pragma once

#include <chrono>
#include <memory>

#include <QDateTime>

#include "tests/support/manual_clock.h"

namespace kelo::test {

// The session clock that moves only when a test advances it, with the
// wall-clock time the viewer's screens read: no test of the viewer's input
// logic waits on real time.
class ManualTimers : public ManualClock {
 public:
  ManualTimers();

  // This clock as the screens are handed it; it must outlive them.
  std::shared_ptr<SessionClock> timers() { return std::shared_ptr<SessionClock>(std::shared_ptr<SessionClock>(), this); }
  std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(nowMs()); }
  // Wall-clock time: a fixed local start plus the elapsed time.
  QDateTime now() const { return start_.addMSecs(nowMs()); }
  // Timers that are running.
  int activeTimers() const { return armedTimers(); }

 private:
  QDateTime start_;
};

}  // namespace kelo::test
