#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <QString>

#include "bench/bench_clock.h"
#include "tests/support/screen_painter.h"

namespace kelo::bench {

// What a PaintLoop draws at every change.
struct Load {
  // false: `blocks` moving blocks; true: a photo-like picture scrolled over
  // the whole screen (ScreenPainter::paintScrolling).
  bool scrolling = false;
  int blocks = 24;
};

// Paints a new frame (moving blocks or a scrolled picture, and a counter)
// `fps` times a second on its own X connection and thread,
// so that a capture of the display sees changing content without the event
// loop waiting on the X server; remembers when each counter value reached the
// screen. While paused the screen stays as it is.
//
// Blocks are stamped at the start of their drawing (a capture that takes the
// frame while it is drawn never counts as faster than the change); the
// scrolled picture, whose drawing takes milliseconds, once the X server has
// drawn all of it, as an outside probe stamps a change. Each change comes up
// to a millisecond late at random, so that it does not fall into step with a
// reader that polls every millisecond.
class PaintLoop {
 public:
  PaintLoop(const QString& display, int fps, int blocks = 24) : PaintLoop(display, fps, Load{false, blocks}) {}
  PaintLoop(const QString& display, int fps, Load load) : painter_(display), times_(1 << 16) {
    thread_ = std::thread([this, fps, load] {
      auto next = std::chrono::steady_clock::now();
      quint32 counter = 0;
      std::uint32_t jitter = 12345;
      while (!stop_) {
        if (!paused_) {
          ++counter;
          if (load.scrolling) {
            painter_.paintScrolling(counter);
            times_[counter & 0xffff].store(nowNs());
          } else {
            times_[counter & 0xffff].store(nowNs());
            painter_.paint(counter, load.blocks);
          }
          last_ = counter;
        }
        next += std::chrono::nanoseconds(1000000000 / fps);
        // Fell behind: skip the slots missed rather than paint them in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;
        jitter = jitter * 1103515245u + 12345u;
        std::this_thread::sleep_until(next + std::chrono::microseconds(load.scrolling ? (jitter >> 8) % 1000 : 0));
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
  // The newest counter painted.
  quint32 last() const { return last_; }

 private:
  test::ScreenPainter painter_;
  std::vector<std::atomic<qint64>> times_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<quint32> last_{0};
  std::thread thread_;
};

}  // namespace kelo::bench
