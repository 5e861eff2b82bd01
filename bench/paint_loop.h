#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QString>

#include "bench/bench_clock.h"
#include "tests/support/screen_painter.h"

namespace kelo::bench {

// Paints a new frame (`blocks` moving blocks and a counter) `fps` times a
// second on its own X connection and thread,
// so that a capture of the display sees changing content without the event
// loop waiting on the X server; remembers when each counter value reached the
// screen (the start of its drawing). While paused the screen stays as it is.
class PaintLoop {
 public:
  PaintLoop(const QString& display, int fps, int blocks = 24) : painter_(display), times_(1 << 16) {
    thread_ = std::thread([this, fps, blocks] {
      auto next = std::chrono::steady_clock::now();
      quint32 counter = 0;
      while (!stop_) {
        if (!paused_) {
          // Stamped before the drawing requests: a capture that takes the
          // frame while it is being drawn never counts as faster than the change.
          times_[++counter & 0xffff].store(nowNs());
          painter_.paint(counter, blocks);
        }
        next += std::chrono::nanoseconds(1000000000 / fps);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~PaintLoop() {
    stop_ = true;
    thread_.join();
  }
  PaintLoop(const PaintLoop&) = delete;
  PaintLoop& operator=(const PaintLoop&) = delete;

  bool ok() const { return painter_.ok(); }
  void setPaused(bool paused) { paused_ = paused; }
  qint64 paintedAt(quint32 counter) const { return times_[counter & 0xffff].load(); }

 private:
  test::ScreenPainter painter_;
  std::vector<std::atomic<qint64>> times_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::thread thread_;
};

}  // namespace kelo::bench
