#include <gtest/gtest.h>

#include <QtEndian>

#include "rtc/rtt_probe.h"
#include "tests/support/fake_data_channel.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;
using rtc::RttProbe;

// Sent messages wait in the channel's list until the test delivers them.
using FakeChannel = test::FakeDataChannel;

QByteArray message(char kind, qint64 token, int size = RttProbe::kMessageSize) {
  QByteArray m(size, '\0');
  m[0] = kind;
  if (size >= 9) qToLittleEndian<qint64>(token, m.data() + 1);
  return m;
}

// Two probes joined by fake channels, on one manual clock.
struct ProbePair {
  qint64 now = 1'000'000'000;
  std::shared_ptr<FakeChannel> a = std::make_shared<FakeChannel>();
  std::shared_ptr<FakeChannel> b = std::make_shared<FakeChannel>();
  RttProbe::Clock clock = [this] { return now; };
  RttProbe pa{a, 1h, clock};
  RttProbe pb{b, 1h, clock};

  void open() {
    a->setState(rtc::DataChannelState::open);
    b->setState(rtc::DataChannelState::open);
  }
  // Hands everything sent so far to the other side, once.
  void deliver() {
    auto fromA = a->sentBinaries();
    auto fromB = b->sentBinaries();
    a->sent.clear();
    b->sent.clear();
    for (const auto& m : fromA) b->receiveBinary(m);
    for (const auto& m : fromB) a->receiveBinary(m);
  }
};

TEST(RttProbe, BothSidesMeasureTheRoundTrip) {
  ProbePair p;
  EXPECT_TRUE(p.a->sent.isEmpty());  // nothing before the channel opens
  p.open();
  ASSERT_EQ(p.a->sent.size(), 1);    // a ping as soon as it opens
  EXPECT_EQ(p.a->sentBinaries().first().size(), RttProbe::kMessageSize);
  EXPECT_EQ(p.a->sentBinaries().first()[0], 'P');
  p.now += 3'000'000;
  p.deliver();  // pings cross, each side answers
  p.now += 4'000'000;
  p.deliver();  // answers cross
  ASSERT_TRUE(p.pa.roundTripSeconds());
  ASSERT_TRUE(p.pb.roundTripSeconds());
  EXPECT_DOUBLE_EQ(*p.pa.roundTripSeconds(), 0.007);
  EXPECT_DOUBLE_EQ(*p.pb.roundTripSeconds(), 0.007);

  // The latest measurement counts.
  p.pa.ping();
  p.now += 20'000'000;
  p.deliver();
  p.deliver();
  EXPECT_DOUBLE_EQ(*p.pa.roundTripSeconds(), 0.020);
}

TEST(RttProbe, AnswersPingsWithTheSameToken) {
  ProbePair p;
  p.open();
  p.a->sent.clear();
  p.a->receiveBinary(message('P', 123456789));
  ASSERT_EQ(p.a->sent.size(), 1);
  EXPECT_EQ(p.a->sentBinaries().first(), message('E', 123456789));
}

TEST(RttProbe, IgnoresWhatItDidNotAsk) {
  ProbePair p;
  p.open();
  const qint64 sentToken = p.now;
  p.now += 5'000'000;
  struct Case {
    const char* name;
    QByteArray data;
  };
  const Case cases[] = {
      {"answer to a token never sent", message('E', sentToken - 1)},
      {"short message", message('E', sentToken, 5)},
      {"long message", message('E', sentToken, 12)},
      {"unknown kind", message('X', sentToken)},
      {"empty", QByteArray()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.a->sent.clear();
    p.a->receiveBinary(c.data);
    EXPECT_FALSE(p.pa.roundTripSeconds());
    EXPECT_TRUE(p.a->sent.isEmpty());
  }
  // The real answer still counts, once.
  p.a->receiveBinary(message('E', sentToken));
  ASSERT_TRUE(p.pa.roundTripSeconds());
  EXPECT_DOUBLE_EQ(*p.pa.roundTripSeconds(), 0.005);
  p.now += 5'000'000;
  p.a->receiveBinary(message('E', sentToken));
  EXPECT_DOUBLE_EQ(*p.pa.roundTripSeconds(), 0.005);
}

TEST(RttProbe, LateAnswerAfterANewerOneIsIgnored) {
  ProbePair p;
  p.open();
  const qint64 first = p.now;
  p.now += 1'000'000'000;
  p.pa.ping();
  const qint64 second = p.now;
  p.now += 2'000'000;
  p.a->receiveBinary(message('E', second));
  EXPECT_DOUBLE_EQ(*p.pa.roundTripSeconds(), 0.002);
  p.a->receiveBinary(message('E', first));
  EXPECT_DOUBLE_EQ(*p.pa.roundTripSeconds(), 0.002);
}

TEST(RttProbe, PingsEveryIntervalOnlyWhileOpen) {
  auto channel = std::make_shared<FakeChannel>();
  RttProbe probe(channel, 20ms);
  channel->setState(rtc::DataChannelState::open);
  EXPECT_TRUE(waitUntil([&] { return channel->sent.size() >= 3; }));
  channel->close();
  const auto count = channel->sent.size();
  // A second probe on an open channel, with the same interval, shows when
  // several intervals have passed.
  auto witnessChannel = std::make_shared<FakeChannel>();
  RttProbe witness(witnessChannel, 20ms);
  witnessChannel->setState(rtc::DataChannelState::open);
  ASSERT_TRUE(waitUntil([&] { return witnessChannel->sent.size() >= 3; }));
  EXPECT_EQ(channel->sent.size(), count);
}

}  // namespace
}  // namespace kelo::test
