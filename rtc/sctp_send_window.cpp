#include "rtc/sctp_send_window.h"

#include <algorithm>

namespace kelo::rtc {

namespace {

// Chunk types: DATA and SACK (RFC 9260), I-DATA (RFC 8260), and the
// non-renegable SACK that usrsctp also speaks.
constexpr std::uint8_t kData = 0;
constexpr std::uint8_t kSack = 3;
constexpr std::uint8_t kNrSack = 16;
constexpr std::uint8_t kIData = 64;
constexpr std::size_t kCommonHeader = 12;

std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// TSNs wrap: a is after b within half the number space.
bool after(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) > 0; }

// Calls fn(type, chunk, length) for each whole chunk of the packet.
template <typename Fn>
void forEachChunk(const std::uint8_t* packet, std::size_t size, Fn fn) {
  std::size_t at = kCommonHeader;
  while (at + 4 <= size) {
    const std::uint8_t* chunk = packet + at;
    const std::size_t length = std::size_t(chunk[2]) << 8 | chunk[3];
    if (length < 4 || at + length > size) return;
    fn(chunk[0], chunk, length);
    at += (length + 3) & ~std::size_t(3);
  }
}

}  // namespace

void SctpSendWindow::sent(const std::uint8_t* packet, std::size_t size) {
  std::lock_guard lock(mutex_);
  forEachChunk(packet, size, [&](std::uint8_t type, const std::uint8_t* chunk, std::size_t length) {
    const std::size_t header = type == kData ? 16 : type == kIData ? 20 : 0;
    if (header == 0 || length < header) return;
    const std::uint32_t tsn = read32(chunk + 4);
    // A chunk sent again is counted already.
    if (sentAny_ && !after(tsn, highest_)) return;
    sentAny_ = true;
    highest_ = tsn;
    unacknowledged_.emplace_back(tsn, std::uint32_t(length - header));
  });
}

void SctpSendWindow::received(const std::uint8_t* packet, std::size_t size) {
  bool freed = false;
  {
    std::lock_guard lock(mutex_);
    forEachChunk(packet, size, [&](std::uint8_t type, const std::uint8_t* chunk, std::size_t length) {
      if ((type != kSack && type != kNrSack) || length < 16) return;
      const std::uint32_t cumulative = read32(chunk + 4);
      while (!unacknowledged_.empty() && !after(unacknowledged_.front().first, cumulative)) {
        acknowledged_ += unacknowledged_.front().second;
        unacknowledged_.pop_front();
        freed = true;
      }
    });
  }
  if (freed) room_.notify_all();
}

bool SctpSendWindow::enter(std::int64_t bytes, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  const bool fitted = room_.wait_for(lock, patience, [&] {
    const std::int64_t out = outstandingLocked();
    return open_ || out == 0 || out + bytes <= limit_;
  });
  entered_ += bytes;
  return fitted;
}

void SctpSendWindow::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  room_.notify_all();
}

std::int64_t SctpSendWindow::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstandingLocked();
}

std::int64_t SctpSendWindow::outstandingLocked() const {
  // Whatever the association sent before the gate saw its first message
  // never makes the count negative.
  return std::max<std::int64_t>(0, entered_ - acknowledged_);
}

}  // namespace kelo::rtc
