#pragma once

#include <QtGlobal>
#include <algorithm>

namespace kelo::rtc {

// Decides when to take the picture of a screen that changed, so that one
// drawing makes one frame.
//
// A program often draws one change in several requests: a large image goes
// in parts, and the X server reads a part of several megabytes in many
// reads, serving other clients in between. A capture that follows the first
// damage report at once takes the screen half drawn, and the rest makes a
// second frame: twice the encoding, and the frame that completes the change
// waits behind the first.
//
// So the coalescer learns how long the pauses inside one drawing last on this
// screen: when something is drawn again shortly after a picture (at most
// kTailGap after the last report the picture covered), that picture cut a
// drawing in two, and a change from then on waits until nothing has been
// drawn for one and a half times that pause (at most kMaxSettle), and never
// longer than kMaxHold after its first report. A full screen of a photo-like
// picture arrives as some 30 requests of 256 KiB (the most one plain X
// request carries); on a busy machine the server takes 8-12 ms to read them
// all, so the hold lasts one frame at 60 a second: shorter, and such a
// drawing still made two frames. A screen that then stands
// still for kQuiet forgets it: a lone change, such as a key's echo after a
// pause, is taken at once. Drawings that come apart further than kTailGap
// are separate changes, each its own frame. Times are nanoseconds on one
// monotonic clock. Not thread-safe.
class ChangeCoalescer {
 public:
  static constexpr qint64 kMs = 1000000;
  static constexpr qint64 kTailGap = 5 * kMs;
  static constexpr qint64 kMaxSettle = 4 * kMs;
  static constexpr qint64 kMaxHold = 16 * kMs;
  static constexpr qint64 kQuiet = 250 * kMs;

  // A damage report arrived at `now`.
  void drawn(qint64 now) {
    if (last_ >= 0 && now - last_ > kQuiet) settle_ = 0;
    if (cut_) {
      const qint64 pause = now - coveredUntil_;
      if (pause <= kTailGap) settle_ = std::min(kMaxSettle, std::max(settle_, pause + pause / 2));
      cut_ = false;
    }
    if (first_ < 0) first_ = now;
    last_ = now;
  }

  // How long the picture of what was drawn should wait from `now`; 0: take it now.
  qint64 wait(qint64 now) const {
    if (first_ < 0 || settle_ == 0) return 0;
    const qint64 due = std::min(last_ + settle_, first_ + kMaxHold);
    return std::max<qint64>(0, due - now);
  }

  // A picture was taken at `now`: it holds everything reported so far.
  void taken(qint64 now) {
    (void)now;
    if (first_ < 0) return;
    coveredUntil_ = last_;
    cut_ = true;
    first_ = -1;
  }

  // How long changes wait for the rest of their drawing now; 0: not at all.
  qint64 settle() const { return settle_; }

 private:
  qint64 settle_ = 0;
  qint64 first_ = -1;  // the first report the next picture is for; -1: none
  qint64 last_ = -1;   // the newest report
  qint64 coveredUntil_ = 0;
  bool cut_ = false;  // a picture was taken, and nothing drawn since
};

}  // namespace kelo::rtc
