#pragma once

#include <QtGlobal>
#include <algorithm>

namespace kelo::rtc {

// Decides when the next frame may go under a frame-rate cap, for sources that
// send a frame when something changed rather than on a clock: a frame that
// comes early waits for its slot instead of being dropped, so the last change
// before a still screen is never lost.
//
// A source that changes exactly as often as the cap (a 60 Hz animation under
// a 60 fps cap) comes with jitter: a strict cap would hold every frame after
// a late one back by that lateness, and the lateness of many frames adds up
// to a lag of up to a whole slot. So slots are 1/20 shorter than 1/fps, and
// a frame may take the next slot while the current one runs (a bucket of two
// frames): such a source is never held back, while a faster one gets at most
// 1.05 times the cap, two frames more over any stretch of time. Times are
// nanoseconds on one monotonic clock. Not thread-safe.
class FramePacer {
 public:
  explicit FramePacer(double fps = 0) { setRate(fps); }

  // 0 or less: no cap.
  void setRate(double fps) {
    interval_ = fps > 0 ? qint64(1e9 / (fps * 1.05)) : 0;
    if (interval_ == 0) slot_ = 0;
  }

  // How long a frame ready at `now` must wait for its slot; 0: it may go now.
  qint64 wait(qint64 now) const {
    if (!interval_ || now >= slot_ - interval_) return 0;
    return slot_ - interval_ - now;
  }

  // A frame went at `now`.
  void sent(qint64 now) {
    if (interval_) slot_ = std::max(now, slot_) + interval_;
  }

 private:
  qint64 interval_ = 0;
  qint64 slot_ = 0;  // when the next frame is due: the end of the last one's slot
};

}  // namespace kelo::rtc
