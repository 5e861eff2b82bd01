/*
 * Checks SctpSendWindow, which counts the bytes of messages entered for sending and frees them as
 * SCTP acknowledgements cover the chunks that carried them. Each test builds raw packets with
 * Packet, passes outgoing ones to sent() and incoming ones to received(), then reads
 * outstanding(). enter() reserves room for a message; the threaded tests show it blocks until an
 * acknowledgement or open() makes room, or its patience runs out.
 */
#include "rtc/sctp_send_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kelo::rtc {
namespace {

using namespace std::chrono_literals;

// SCTP packets as the association writes them: a common header, then chunks.
struct Packet {
  // Starts with a zeroed 12-byte common header, so the first chunk begins at offset 12, as in a
  // real packet.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(12, 0);
  void put32(std::uint32_t v) {
    // Big-endian, the byte order of every SCTP field.
    for (int shift : {24, 16, 8, 0}) bytes.push_back(std::uint8_t(v >> shift));
  }
  // Chunk header: type, zero flags, then a big-endian length that includes this 4-byte header but
  // not the padding.
  Packet& chunk(std::uint8_t type, std::uint16_t length) {
    bytes.push_back(type);
    bytes.push_back(0);
    bytes.push_back(std::uint8_t(length >> 8));
    bytes.push_back(std::uint8_t(length));
    return *this;
  }
  // Chunks end on a 4-byte boundary that their length field leaves out, so a reader must round up
  // to find the next chunk.
  void pad() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  // A DATA chunk of `payload` bytes.
  Packet& data(std::uint32_t tsn, std::uint16_t payload) {
    // 16 bytes are the chunk header, TSN, stream and sequence word, and payload protocol id; 1000
    // payload bytes give a length of 1016.
    chunk(0, std::uint16_t(16 + payload));
    put32(tsn);
    put32(0);  // stream, sequence
    put32(53);  // binary message
    bytes.insert(bytes.end(), payload, 'f');
    pad();
    return *this;
  }
  // An I-DATA chunk of `payload` bytes.
  Packet& idata(std::uint32_t tsn, std::uint16_t payload) {
    // I-DATA has one more 4-byte word than DATA, so its header is 20 bytes and the payload
    // protocol id comes one word later.
    chunk(64, std::uint16_t(20 + payload));
    put32(tsn);
    put32(0);
    put32(0);
    put32(53);
    bytes.insert(bytes.end(), payload, 'f');
    pad();
    return *this;
  }
  // A SACK acknowledging every TSN up to `cumulative`.
  Packet& sack(std::uint32_t cumulative, std::uint8_t type = 3) {
    // A fixed 16-byte SACK with no gap blocks; passing type 16 reuses the same layout for a
    // non-renegable acknowledgement.
    chunk(type, 16);
    put32(cumulative);
    put32(1 << 20);  // receiver window
    put32(0);        // no gaps, no duplicates
    return *this;
  }
  // A chunk the window has nothing to do with.
  Packet& heartbeat() {
    // Mixed into packets so the window has to step over chunks of other types.
    chunk(4, 8);
    put32(0);
    return *this;
  }
};

void send(SctpSendWindow& w, const Packet& p) { w.sent(p.bytes.data(), p.bytes.size()); }
void hear(SctpSendWindow& w, const Packet& p) { w.received(p.bytes.data(), p.bytes.size()); }

TEST(SctpSendWindow, AcknowledgementsFreeWhatTheyCover) {
  struct Case {
    const char* name;
    std::uint32_t firstTsn;
    std::uint32_t acknowledgedUpTo;
    std::int64_t outstanding;  // of 3 chunks of 1000 bytes entered
  };
  // Wrap cases use TSNs 0xfffffffe, 0xffffffff and 0: 0xffffffff frees two, and 0 counts as after
  // 0xffffffff, so it frees all three.
  const Case cases[] = {
      {"nothing acknowledged yet", 100, 99, 3000},
      {"the first of three", 100, 100, 2000},
      {"all three", 100, 102, 0},
      {"an older acknowledgement", 100, 50, 3000},
      {"TSNs that wrap past zero, two of three", 0xfffffffeu, 0xffffffffu, 1000},
      {"TSNs that wrap past zero, all", 0xfffffffeu, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SctpSendWindow window(1 << 20);
    window.enter(3000, 0ms);
    // Three chunks spread over two packets, one also holding a heartbeat, so every chunk of every
    // packet must be read.
    send(window, Packet().data(c.firstTsn, 1000).data(c.firstTsn + 1, 1000));
    send(window, Packet().data(c.firstTsn + 2, 1000).heartbeat());
    hear(window, Packet().heartbeat().sack(c.acknowledgedUpTo));
    EXPECT_EQ(window.outstanding(), c.outstanding);
  }
}

// TSN 7 is seen twice but frees its 1000 bytes once: 2000 entered, 2000 freed, and the next 1000
// is counted from zero.
TEST(SctpSendWindow, ChunksSentAgainCountOnce) {
  SctpSendWindow window(1 << 20);
  window.enter(2000, 0ms);
  send(window, Packet().data(7, 1000).data(8, 1000));
  send(window, Packet().data(7, 1000));  // retransmitted
  hear(window, Packet().sack(8));
  EXPECT_EQ(window.outstanding(), 0);
  window.enter(1000, 0ms);
  send(window, Packet().data(9, 1000));
  EXPECT_EQ(window.outstanding(), 1000);
}

TEST(SctpSendWindow, ReadsInterleavedDataAndNonRenegableAcknowledgements) {
  SctpSendWindow window(1 << 20);
  window.enter(1500, 0ms);
  send(window, Packet().idata(1, 500).idata(2, 1000));
  // Type 16 up to TSN 1 frees the 500-byte I-DATA chunk, leaving 1000.
  hear(window, Packet().sack(1, 16));
  EXPECT_EQ(window.outstanding(), 1000);
}

TEST(SctpSendWindow, ATruncatedPacketIsReadNoFurtherThanItGoes) {
  SctpSendWindow window(1 << 20);
  window.enter(2000, 0ms);
  Packet p;
  p.data(1, 1000).data(2, 1000);
  // 100 bytes off the end leave the second chunk shorter than its 1016-byte length field.
  p.bytes.resize(p.bytes.size() - 100);  // the second chunk cut short
  send(window, p);
  hear(window, Packet().sack(2));
  // Only the whole chunk was seen leaving, so only it is freed.
  EXPECT_EQ(window.outstanding(), 1000);
  // Five bytes are shorter than the common header, so neither direction finds a chunk.
  const std::vector<std::uint8_t> tiny(5, 0xff);
  window.sent(tiny.data(), tiny.size());
  window.received(tiny.data(), tiny.size());
  EXPECT_EQ(window.outstanding(), 1000);
}

TEST(SctpSendWindow, AMessageThatDoesNotFitWaitsForTheAcknowledgement) {
  SctpSendWindow window(64 * 1024);
  EXPECT_TRUE(window.enter(60 * 1024, 0ms));
  send(window, Packet().data(1, 30 * 1024).data(2, 30 * 1024));
  std::atomic<bool> entered{false};
  std::thread sender([&] {
    // 60 KiB in flight plus 16 KiB is more than the 64 KiB window, so this blocks; acknowledging
    // TSN 1 frees 30 KiB, and 30 + 16 = 46 KiB fits.
    EXPECT_TRUE(window.enter(16 * 1024, 60s));
    entered = true;
  });
  // Half of what is in flight acknowledged: room for the next message.
  hear(window, Packet().sack(1));
  sender.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(window.outstanding(), 46 * 1024);
}

TEST(SctpSendWindow, AnEmptyWindowTakesAMessageLargerThanItself) {
  SctpSendWindow window(1024);
  // With nothing outstanding, a 64 KiB message enters a 1 KiB window at once instead of waiting.
  EXPECT_TRUE(window.enter(64 * 1024, 0ms));
  EXPECT_EQ(window.outstanding(), 64 * 1024);
}

TEST(SctpSendWindow, WithoutAcknowledgementAMessageGoesAfterItsPatience) {
  SctpSendWindow window(1024);
  window.enter(1024, 0ms);
  // The window is full, so this waits 1 ms and returns false, yet its bytes still count: 1024 +
  // 1024 = 2048.
  EXPECT_FALSE(window.enter(1024, 1ms));
  EXPECT_EQ(window.outstanding(), 2048);
}

TEST(SctpSendWindow, OpeningReleasesAWaitingMessage) {
  SctpSendWindow window(1024);
  window.enter(1024, 0ms);
  std::thread sender([&] { EXPECT_TRUE(window.enter(1024, 60s)); });
  // open() wakes the waiting sender with no acknowledgement; afterwards even a 1 MiB message over
  // a full window returns true.
  window.open();
  sender.join();
  EXPECT_TRUE(window.enter(1 << 20, 60s));
}

}  // namespace
}  // namespace kelo::rtc
