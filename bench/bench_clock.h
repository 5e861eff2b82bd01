#pragma once

#include <chrono>

#include <QtGlobal>

namespace kelo::bench {

// Nanoseconds on the monotonic clock, comparable across threads.
inline qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kelo::bench
