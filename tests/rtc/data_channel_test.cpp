/*
 * Checks that data channels opened by the host reach the viewer with the same options, carry text
 * and binary both ways, refuse oversized messages, report and drain their send buffer, close
 * across the connection, and that statistics name the route. The fixture creates all three
 * channels on the host, negotiates once, and waits until the viewer holds as many channels and
 * every channel on both sides is open. Tests then pair `hostChannels[i]` with the viewer channel
 * found by the same label, not by position in `viewerChannels`.
 */
#include <gtest/gtest.h>

#include "tests/support/peer_pair.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

using rtc::DataChannel;
using rtc::DataChannelInit;

// The three channels a host opens, as a session makes them.
struct ChannelSpec {
  // Label used to find the matching viewer channel.
  QString label;
  bool ordered;
  // Empty means no retransmit limit; the channels then report it as -1.
  std::optional<int> maxRetransmits;
};
// The order matters: tests reach "ctl" as `hostChannels[1]` and "file" as `hostChannels[2]`.
const QList<ChannelSpec> kChannels = {
    {QStringLiteral("mv"), false, 0},
    {QStringLiteral("ctl"), true, std::nullopt},
    {QStringLiteral("file"), true, std::nullopt},
};

class DataChannelTest : public ::testing::Test {
 protected:
  // Every channel is created before `negotiate()`, so the one negotiation made here is the only
  // one these tests rely on.
  void SetUp() override {
    for (const auto& want : kChannels) {
      DataChannelInit init;
      init.ordered = want.ordered;
      init.maxRetransmits = want.maxRetransmits;
      init.protocol = QStringLiteral("sctp");
      // `hostChannels` fills in the order of `kChannels`, which keeps index i on the same spec.
      hostChannels << runTask(pair.host->createDataChannel(want.label, init));
    }
    pair.negotiate();
    ASSERT_TRUE(pair.waitConnected());
    // Waits for both conditions together: a channel count alone could pass while some channel is
    // still connecting.
    ASSERT_TRUE(waitUntil([&] {
      if (pair.viewerChannels.size() != kChannels.size()) return false;
      for (const auto& c : hostChannels + pair.viewerChannels)
        if (c->readyState() != rtc::DataChannelState::open) return false;
      return true;
    }));
  }

  // Returns nullptr when no viewer channel carries the label.
  std::shared_ptr<DataChannel> viewerChannel(const QString& label) {
    for (const auto& c : pair.viewerChannels)
      if (c->label() == label) return c;
    return nullptr;
  }

  PeerPair pair;
  QList<std::shared_ptr<DataChannel>> hostChannels;
};

TEST_F(DataChannelTest, ChannelsArriveInBandWithTheirOptions) {
  // Each option is checked on both ends, so a mismatch on either the sending or the receiving side
  // fails.
  for (int i = 0; i < kChannels.size(); ++i) {
    const auto& want = kChannels[i];
    SCOPED_TRACE(want.label.toStdString());
    auto remote = viewerChannel(want.label);
    ASSERT_TRUE(remote);
    for (const auto& c : {hostChannels[i], remote}) {
      EXPECT_EQ(c->label(), want.label);
      EXPECT_EQ(c->ordered(), want.ordered);
      // An unset limit must read back as -1, not 0.
      EXPECT_EQ(c->maxRetransmits(), want.maxRetransmits.value_or(-1));
      EXPECT_EQ(c->protocol(), QStringLiteral("sctp"));
    }
  }
  // `hostStates` keeps the history of connection states, so both passing through "connecting" and
  // ending on "connected" are checked.
  EXPECT_TRUE(pair.hostStates.contains(QStringLiteral("connecting")));
  EXPECT_EQ(pair.hostStates.last(), QStringLiteral("connected"));
  // End of candidates may come after the connection is up, hence the wait of up to 5 s; it must
  // then have been signalled exactly once.
  EXPECT_TRUE(waitUntil([&] { return pair.hostEndOfCandidates > 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(pair.hostEndOfCandidates, 1);
}

TEST_F(DataChannelTest, TextAndBinaryTravelBothWays) {
  // A message of exactly the allowed size, filled with a repeating non-constant byte pattern so a
  // truncated or reordered payload compares unequal.
  QByteArray largest(DataChannel::kMaxMessageSize, Qt::Uninitialized);
  for (int i = 0; i < largest.size(); ++i) largest[i] = char(i * 31 + 7);
  const QString text = QStringLiteral("{\"t\":\"chat\",\"s\":\"Merhaba dünya ✓\"}");
  for (int i = 0; i < kChannels.size(); ++i) {
    SCOPED_TRACE(kChannels[i].label.toStdString());
    auto local = hostChannels[i];
    auto remote = viewerChannel(kChannels[i].label);
    // Each direction in turn: host to viewer, then viewer to host.
    for (auto [from, to] : {std::pair{local, remote}, std::pair{remote, local}}) {
      QStringList texts;
      QList<QByteArray> blobs;
      // The handlers capture `texts` and `blobs` by reference, so they are disconnected below
      // before those locals go out of scope at the end of the iteration.
      auto c1 = QObject::connect(to.get(), &DataChannel::textMessage, [&](const QString& s) { texts << s; });
      auto c2 = QObject::connect(to.get(), &DataChannel::binaryMessage, [&](const QByteArray& b) { blobs << b; });
      ASSERT_TRUE(from->sendText(text));
      ASSERT_TRUE(from->sendBinary(QByteArray("\x00\x01\x02", 3)));
      ASSERT_TRUE(from->sendBinary(largest));
      EXPECT_TRUE(waitUntil([&] { return texts.size() == 1 && blobs.size() == 2; }));
      QObject::disconnect(c1);
      QObject::disconnect(c2);
      ASSERT_EQ(texts.size(), 1);
      EXPECT_EQ(texts[0], text);
      ASSERT_EQ(blobs.size(), 2);
      // "mv" is unordered: the two binary messages may cross.
      QList<QByteArray> expected{QByteArray("\x00\x01\x02", 3), largest};
      // If the first blob to arrive is not the 3-byte one, the expected order is swapped, which
      // accepts either order on every channel.
      if (blobs[0].size() != 3) std::swap(expected[0], expected[1]);
      EXPECT_EQ(blobs, expected);
    }
  }
}

TEST_F(DataChannelTest, OversizedMessageIsRefused) {
  // One byte over the limit is refused for binary and, with ASCII characters, for text alike, on
  // the "file" channel.
  EXPECT_FALSE(hostChannels[2]->sendBinary(QByteArray(DataChannel::kMaxMessageSize + 1, 'x')));
  EXPECT_FALSE(hostChannels[2]->sendText(QString(DataChannel::kMaxMessageSize + 1, QLatin1Char('x'))));
}

TEST_F(DataChannelTest, BufferedAmountRisesAndDrains) {
  auto file = hostChannels[2];
  auto remote = viewerChannel(QStringLiteral("file"));
  qint64 received = 0;
  QObject::connect(remote.get(), &DataChannel::binaryMessage, [&](const QByteArray& b) { received += b.size(); });
  int lowEvents = 0;
  // 256 * 1024 = 262144 bytes; the low event fires as the buffer falls to it.
  file->setBufferedAmountLowThreshold(256 * 1024);
  EXPECT_EQ(file->bufferedAmountLowThreshold(), 256 * 1024);
  QObject::connect(file.get(), &DataChannel::bufferedAmountLow, [&] { ++lowEvents; });
  const QByteArray chunk(DataChannel::kMaxMessageSize, 'f');
  const int count = 64;
  qint64 peak = 0;
  // 64 largest-size messages are queued back to back; `peak` samples the buffered amount after
  // each send, so a buffer that never rose would leave it at 0.
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(file->sendBinary(chunk));
    peak = qMax(peak, file->bufferedAmount());
  }
  EXPECT_GT(peak, 0);
  // Done only when the buffer is empty and the viewer has counted all 64 * kMaxMessageSize bytes.
  EXPECT_TRUE(waitUntil([&] { return file->bufferedAmount() == 0 && received == count * chunk.size(); }));
  EXPECT_EQ(received, count * chunk.size());
  EXPECT_GE(lowEvents, 1);
}

TEST_F(DataChannelTest, ClosingAChannelReachesThePeer) {
  auto remote = viewerChannel(QStringLiteral("ctl"));
  // Closes "ctl"; the check that follows needs the peer's copy to reach closed as well.
  hostChannels[1]->close();
  EXPECT_TRUE(waitUntil([&] { return remote->readyState() == rtc::DataChannelState::closed; }));
  EXPECT_FALSE(hostChannels[1]->sendText(QStringLiteral("late")));
  // The other channels stay usable.
  EXPECT_TRUE(hostChannels[2]->sendText(QStringLiteral("still here")));
}

// No media yet (a host still at its lock screen sends none): the route and
// the round trip are known all the same, on both sides.
TEST_F(DataChannelTest, StatisticsNameTheRouteWithoutMedia) {
  // The same checks run on both ends of the connection.
  for (auto* side : {pair.host.get(), pair.viewer.get()}) {
    SCOPED_TRACE(side == pair.host.get() ? "host" : "viewer");
    QList<rtc::StatsReport> reports;
    const rtc::StatsReport* cp = nullptr;
    // Polls statistics until a candidate pair with a round trip appears; `cp` points into
    // `reports`, which each poll replaces, so it is reset before every scan.
    ASSERT_TRUE(waitUntil([&] {
      reports = runTask(side->getStats());
      cp = nullptr;
      for (const auto& r : reports)
        if (r.type == QLatin1String("candidate-pair")) cp = &r;
      return cp && cp->values.contains(QStringLiteral("currentRoundTripTime"));
    }));
    EXPECT_EQ(cp->values.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));
    EXPECT_TRUE(cp->values.value(QStringLiteral("selected")).toBool());
    const double rtt = cp->values.value(QStringLiteral("currentRoundTripTime")).toDouble();
    EXPECT_GT(rtt, 0.0);
    // On loopback the round trip must be positive and below one second.
    EXPECT_LT(rtt, 1.0);
    struct End {
      const char* idKey;
      const char* type;
    };
    // Follows each end's id from the pair to its own candidate report.
    for (const End& end : {End{"localCandidateId", "local-candidate"}, End{"remoteCandidateId", "remote-candidate"}}) {
      SCOPED_TRACE(end.type);
      const QString id = cp->values.value(QLatin1String(end.idKey)).toString();
      auto it = std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r.id == id; });
      ASSERT_NE(it, reports.end());
      EXPECT_EQ(it->type, QLatin1String(end.type));
      // Both candidates are host candidates on the loopback address.
      EXPECT_EQ(it->values.value(QStringLiteral("candidateType")).toString(), QStringLiteral("host"));
      EXPECT_EQ(it->values.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
      EXPECT_GT(it->values.value(QStringLiteral("port")).toInt(), 0);
    }
  }
}

}  // namespace
}  // namespace kelo::test
