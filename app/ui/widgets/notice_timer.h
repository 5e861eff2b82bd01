#pragma once

#include <chrono>
#include <functional>

#include <QTimer>

namespace kelo {

// What a notice waits on for its display time. The window's notices use the real
// clock; a test puts in one that it fires by hand.
class NoticeTimer {
 public:
  virtual ~NoticeTimer() = default;
  // Calls `fire` once after `after`, replacing a wait that was running.
  virtual void start(std::chrono::milliseconds after, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

// The real clock: a single-shot QTimer.
class QtNoticeTimer : public NoticeTimer {
 public:
  QtNoticeTimer();
  void start(std::chrono::milliseconds after, std::function<void()> fire) override;
  void stop() override;

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace kelo
