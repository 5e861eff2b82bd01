/*
 * Tests PeerSetup's static pieces: the peer connection configuration and how KELO_STUN_URLS
 * decides its ICE servers, the fixed list of data channels with their options, and how an ICE
 * candidate becomes a JSON "signal" message. StunSetting gives each case its own value of the
 * variable and restores the process's earlier state when the case ends.
 */
#include "app/core/session/peer_setup.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

// Sets or removes KELO_STUN_URLS for one test and puts it back afterwards.
class StunSetting {
 public:
  explicit StunSetting(const std::optional<QByteArray>& value)
      : wasSet_(qEnvironmentVariableIsSet("KELO_STUN_URLS")), saved_(qgetenv("KELO_STUN_URLS")) {
    if (value)
      qputenv("KELO_STUN_URLS", *value);
    else
      qunsetenv("KELO_STUN_URLS");
  }
  ~StunSetting() {
    if (wasSet_)
      qputenv("KELO_STUN_URLS", saved_);
    else
      qunsetenv("KELO_STUN_URLS");
  }

 private:
  bool wasSet_;
  QByteArray saved_;
};

// Collects the "urls" entry of every map in "iceServers" as a string, in list order.
QStringList urlsOf(const QVariantMap& configuration) {
  QStringList out;
  for (const QVariant& server : configuration.value(QStringLiteral("iceServers")).toList())
    out << server.toMap().value(QStringLiteral("urls")).toString();
  return out;
}

TEST(PeerSetup, ConfigurationCarriesTheStunSetting) {
  struct Case {
    const char* name;
    std::optional<QByteArray> setting;
    int count;
  };
  // An unset variable means the two default public servers. A set variable, even one holding only
  // blanks and commas, means exactly the URLs listed in it, so " , " gives none.
  const Case cases[] = {
      {"unset: the two public servers", std::nullopt, 2},
      {"empty: none", QByteArray(), 0},
      {"blanks only: none", QByteArray(" , "), 0},
      {"one", QByteArray("stun:127.0.0.1:3478"), 1},
      {"two, by comma and blank", QByteArray("stun:a.example:3478, stun:b.example:19302"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StunSetting setting(c.setting);
    const QVariantMap conf = PeerSetup::configuration();
    EXPECT_EQ(conf.value(QStringLiteral("sdpSemantics")).toString(), QStringLiteral("unified-plan"));
    EXPECT_EQ(conf.value(QStringLiteral("bundlePolicy")).toString(), QStringLiteral("max-bundle"));
    EXPECT_EQ(conf.value(QStringLiteral("rtcpMuxPolicy")).toString(), QStringLiteral("require"));
    // Four keys: the three policies checked above plus "iceServers".
    EXPECT_EQ(conf.size(), 4);
    const QStringList urls = urlsOf(conf);
    // stunUrls() and configuration() must agree, whatever the setting is.
    EXPECT_EQ(urls, PeerSetup::stunUrls());
    // This is ASSERT, not EXPECT, so that urls[0] and urls[1] below are only read once the count
    // is known.
    ASSERT_EQ(urls.size(), c.count);
    for (const QString& url : urls) EXPECT_TRUE(url.startsWith(QLatin1String("stun:"))) << url.toStdString();
    // Only in the unset case are the default ports pinned: the first server on 3478, the second on
    // 19302.
    if (!c.setting) {
      EXPECT_TRUE(urls[0].endsWith(QLatin1String(":3478")));
      EXPECT_TRUE(urls[1].endsWith(QLatin1String(":19302")));
    }
  }
}

TEST(PeerSetup, ThreeChannelsInOrderWithTheirOptions) {
  struct Row {
    const char* label;
    bool ordered;
    std::optional<int> maxRetransmits;
  };
  // "mv" is unordered with maxRetransmits 0, so a lost message is never resent. "ctl" and "file"
  // are ordered and keep the default retransmission.
  const Row rows[] = {{"mv", false, 0}, {"ctl", true, std::nullopt}, {"file", true, std::nullopt}};
  const auto& channels = PeerSetup::channels();
  // This assert guards the indexing by i into both arrays.
  ASSERT_EQ(channels.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(channels[i].label, QLatin1String(rows[i].label));
    EXPECT_EQ(channels[i].init.ordered, rows[i].ordered);
    EXPECT_EQ(channels[i].init.maxRetransmits, rows[i].maxRetransmits);
    EXPECT_EQ(channels[i].init.maxPacketLifeTime, std::nullopt);
    EXPECT_EQ(channels[i].init.protocol, QStringLiteral("sctp"));
    EXPECT_FALSE(channels[i].init.negotiated);
  }
}

TEST(PeerSetup, CandidatesTravelAsSignalUnlessTheyEndGathering) {
  // A default, empty candidate yields no message at all.
  EXPECT_EQ(PeerSetup::candidateSignal(QStringLiteral("s1"), rtc::IceCandidate{}), std::nullopt);
  const auto full = PeerSetup::candidateSignal(
      QStringLiteral("s1"), rtc::IceCandidate{QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 5000 typ host"),
                                              QStringLiteral("video0"), 0});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->dump(), R"({"t":"signal","sid":"s1","data":{"candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host","sdpMid":"video0","sdpMLineIndex":0}})");
  // A missing sdpMid or sdpMLineIndex is still written, as JSON null, rather than left out.
  const auto bare = PeerSetup::candidateSignal(QStringLiteral("s2"), rtc::IceCandidate{QStringLiteral("c"), {}, {}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->dump(), R"({"t":"signal","sid":"s2","data":{"candidate":"c","sdpMid":null,"sdpMLineIndex":null}})");
}

}  // namespace
}  // namespace kelo
