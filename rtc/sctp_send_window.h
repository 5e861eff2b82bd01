#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace kelo::rtc {

// How much of the data channels' messages may be on its way to the peer and
// not yet acknowledged. GStreamer's SCTP encoder, once its association's send
// buffer (1 MiB) is full, waits for the association to send a packet before
// it offers more; a send buffer whose whole content is already in flight
// sends nothing when the acknowledgements come, so the encoder sleeps out its
// 100 ms retry while the link stands idle. That is what happens as soon as no
// datagram is lost (a socket buffer that holds a frame's burst): the file
// channel fell to a third. Admitting only this much keeps the buffer from
// ever filling, and keeps the data that waits in the receiver's socket and
// queues ahead of a video packet to a fraction of a millisecond's work.
inline constexpr std::int64_t kSctpSendWindowBytes = 256 * 1024;

// The bytes of one SCTP association's messages that are sent and not yet
// acknowledged, read from the packets themselves (as they leave the SCTP
// encoder and as they reach the decoder, in the clear below DTLS), and a gate
// that holds a message back until it fits. Safe from any thread.
class SctpSendWindow {
 public:
  explicit SctpSendWindow(std::int64_t bytes = kSctpSendWindowBytes) : limit_(bytes) {}

  // An SCTP packet the association sends: the first sending of each DATA
  // chunk counts until the peer acknowledges it.
  void sent(const std::uint8_t* packet, std::size_t size);
  // An SCTP packet from the peer: its SACK's cumulative acknowledgement frees
  // what it covers and lets waiting messages through.
  void received(const std::uint8_t* packet, std::size_t size);
  // Waits until a message of `bytes` fits beside what is unacknowledged (one
  // always fits into an empty window), for at most `patience`, then counts it
  // in. Returns whether it fitted in time.
  bool enter(std::int64_t bytes, std::chrono::milliseconds patience);
  // From now on every message goes through at once (the connection closes).
  void open();
  // Messages entered and not yet acknowledged, in bytes.
  std::int64_t outstanding() const;

 private:
  std::int64_t outstandingLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable room_;
  const std::int64_t limit_;
  std::int64_t entered_ = 0;
  std::int64_t acknowledged_ = 0;
  bool open_ = false;
  bool sentAny_ = false;
  std::uint32_t highest_ = 0;
  // (TSN, payload bytes) of each chunk sent and not acknowledged, in order.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> unacknowledged_;
};

}  // namespace kelo::rtc
