// LinkStats from recorded statistics reports: what each poll makes of the
// inbound video report and of the active candidate pair.
#include "app/core/session/link_stats.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

using rtc::StatsReport;

// Builds the one inbound-rtp report the meter reads for video: id "in-video", kind "video", and
// the extra values merged over them, so an extra "kind" would replace the default.
StatsReport video(double ts, QVariantMap extra = {}) {
  QVariantMap v{{QStringLiteral("kind"), QStringLiteral("video")}};
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) v.insert(it.key(), it.value());
  return StatsReport{QStringLiteral("in-video"), QStringLiteral("inbound-rtp"), ts, v};
}
StatsReport codec(const QString& id, const QString& mime) {
  return StatsReport{id, QStringLiteral("codec"), 0, {{QStringLiteral("mimeType"), mime}}};
}
StatsReport candidate(const QString& id, const QString& type) {
  return StatsReport{id, QStringLiteral("local-candidate"), 0, {{QStringLiteral("candidateType"), type}}};
}
// Every pair names candidates "L" and "R", the same ids the route tests give the candidate helper,
// so a pair finds its candidates only through these fixed ids.
StatsReport pair(QVariantMap values) {
  values.insert(QStringLiteral("localCandidateId"), QStringLiteral("L"));
  values.insert(QStringLiteral("remoteCandidateId"), QStringLiteral("R"));
  return StatsReport{QStringLiteral("pair"), QStringLiteral("candidate-pair"), 0, values};
}
QVariantMap bytes(qint64 n) { return {{QStringLiteral("bytesReceived"), n}}; }

TEST(LinkStatsMeter, BitRateFromTwoPolls) {
  struct Case {
    const char* name;
    double ts1, ts2;
    qint64 bytes1, bytes2;
    double kbps;  // after the second poll
  };
  // Rates are bits per millisecond. In the milliseconds case, 2,000,000 bytes in 1000 ms are
  // 16,000,000 bits / 1000 = 16,000 kbps. The microseconds case has the same bytes over 1,000,000
  // units and expects the same rate, so the meter must read such large timestamps as microseconds.
  // In the half-second case, 125,000 bytes in 500 ms give 2000. A timestamp that is not newer, or
  // a count that fell, gives no rate, and kbps keeps the first poll's 0.
  const Case cases[] = {
      {"milliseconds", 1'700'000'000'000.0, 1'700'000'001'000.0, 5'000'000, 7'000'000, 16000},
      {"microseconds", 1'700'000'000'000'000.0, 1'700'000'001'000'000.0, 5'000'000, 7'000'000, 16000},
      {"half a second", 1000.0, 1500.0, 0, 125'000, 2000},
      {"timestamp not newer", 2000.0, 2000.0, 1000, 900'000, 0},
      {"timestamp older", 2000.0, 1000.0, 1000, 900'000, 0},
      {"byte count restarted", 1000.0, 2000.0, 900'000, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkStatsMeter meter;
    LinkStats stats;
    meter.apply({video(c.ts1, bytes(c.bytes1))}, stats);
    EXPECT_EQ(stats.kbps, 0) << "the first poll has nothing to compare with";
    meter.apply({video(c.ts2, bytes(c.bytes2))}, stats);
    EXPECT_DOUBLE_EQ(stats.kbps, c.kbps);
    EXPECT_EQ(meter.lastBytes(), c.bytes2) << "the new count is kept either way";
    EXPECT_EQ(meter.lastTimestamp(), static_cast<qint64>(c.ts2));
  }
}

// The first two polls give 250,000 bytes over 1000 ms, which is 2000 kbps. The next poll at 2000
// is not newer, so the rate stays, but its 900,000 is recorded. The poll at 3000 then counts
// 1,150,000 - 900,000 = 250,000 bytes over 1000 ms, 2000 again; counting from 250,000 instead
// would give 7200.
TEST(LinkStatsMeter, ARateStaysUntilANewerReportGivesAnother) {
  LinkStatsMeter meter;
  LinkStats stats;
  meter.apply({video(1000, bytes(0))}, stats);
  meter.apply({video(2000, bytes(250'000))}, stats);
  ASSERT_DOUBLE_EQ(stats.kbps, 2000);
  meter.apply({video(2000, bytes(900'000))}, stats);
  EXPECT_DOUBLE_EQ(stats.kbps, 2000);
  meter.apply({video(3000, bytes(1'150'000))}, stats);
  EXPECT_DOUBLE_EQ(stats.kbps, 2000) << "counted from the count recorded by the poll before";
}

TEST(LinkStatsMeter, VideoReportFields) {
  LinkStatsMeter meter;
  LinkStats stats;
  // The codec is taken from the codec report whose id the video report's codecId names, with the
  // media prefix cut off.
  meter.apply({video(1000, {{QStringLiteral("framesPerSecond"), 59.5},
                            {QStringLiteral("frameWidth"), 1280},
                            {QStringLiteral("frameHeight"), 800},
                            {QStringLiteral("packetsLost"), 3},
                            {QStringLiteral("codecId"), QStringLiteral("c1")}}),
               codec(QStringLiteral("c1"), QStringLiteral("video/VP9"))},
              stats);
  EXPECT_DOUBLE_EQ(stats.fps, 59.5);
  EXPECT_EQ(stats.frameWidth, 1280);
  EXPECT_EQ(stats.frameHeight, 800);
  EXPECT_EQ(stats.packetsLost, 3);
  EXPECT_EQ(stats.codec, QStringLiteral("VP9"));

  // A report that lacks a value keeps the former one, except the losses.
  meter.apply({video(2000, {{QStringLiteral("frameHeight"), 720}})}, stats);
  EXPECT_DOUBLE_EQ(stats.fps, 59.5);
  EXPECT_EQ(stats.frameWidth, 1280);
  EXPECT_EQ(stats.frameHeight, 720);
  EXPECT_EQ(stats.packetsLost, 0);
  EXPECT_EQ(stats.codec, QStringLiteral("VP9")) << "no codec report named: the codec stays";
}

TEST(LinkStatsMeter, WhichReportsCount) {
  struct Case {
    const char* name;
    StatsReport report;
    int width;  // 0: the report was not read
  };
  const QVariantMap w640{{QStringLiteral("frameWidth"), 640}};
  // A report is read only as inbound-rtp video. "kind" decides when it is present, and "mediaType"
  // is used only in its absence. A frameWidth given as a string is not taken as a number.
  const Case cases[] = {
      {"kind video", video(1, w640), 640},
      {"mediaType when kind is absent",
       StatsReport{"a", "inbound-rtp", 1, {{"mediaType", "video"}, {"frameWidth", 640}}}, 640},
      {"kind wins over mediaType",
       StatsReport{"a", "inbound-rtp", 1, {{"kind", "audio"}, {"mediaType", "video"}, {"frameWidth", 640}}}, 0},
      {"audio", StatsReport{"a", "inbound-rtp", 1, {{"kind", "audio"}, {"frameWidth", 640}}}, 0},
      {"outbound video", StatsReport{"a", "outbound-rtp", 1, {{"kind", "video"}, {"frameWidth", 640}}}, 0},
      {"width of another type", video(1, {{"frameWidth", "640"}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkStatsMeter meter;
    LinkStats stats;
    meter.apply({c.report}, stats);
    EXPECT_EQ(stats.frameWidth, c.width);
  }
}

TEST(LinkStatsMeter, CodecNameWithoutTheMediaPrefix) {
  // Only one leading media part is cut, so "video/video/x" keeps "video/x". A name without a
  // slash, or an empty one, passes unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"video/H264", "H264"}, {"video/VP8", "VP8"}, {"H264", "H264"}, {"", ""}, {"video/video/x", "video/x"}};
  for (const auto& [mime, name] : cases) {
    LinkStatsMeter meter;
    LinkStats stats;
    meter.apply({video(1, {{"codecId", "c"}}), codec("c", mime)}, stats);
    EXPECT_EQ(stats.codec, QString::fromUtf8(name)) << mime;
  }
}

TEST(LinkStatsMeter, RouteAndRoundTripFromTheActivePair) {
  struct Case {
    const char* name;
    QVariantMap pairValues;
    QString local, remote;
    QString route;  // empty: the pair was not read
    double rttMs;
  };
  // currentRoundTripTime is in seconds; 0.012 s becomes 12 in rttMs.
  const QVariantMap nominated{{"state", "succeeded"}, {"nominated", true}, {"currentRoundTripTime", 0.012}};
  const QVariantMap selected{{"state", "succeeded"}, {"nominated", false}, {"selected", true}};
  // Both candidates of type host give the local route. A relay on either side gives relay. Server-
  // or peer-reflexive otherwise gives direct. A pair is read only when its state is "succeeded"
  // and "nominated" or "selected" is a real boolean true. A selected pair with no round-trip value
  // leaves rttMs at 0.
  const Case cases[] = {
      {"host to host", nominated, "host", "host", LinkStats::routeLocal(), 12},
      {"host to server-reflexive", nominated, "host", "srflx", LinkStats::routeDirect(), 12},
      {"peer-reflexive", nominated, "prflx", "host", LinkStats::routeDirect(), 12},
      {"relay here", nominated, "relay", "host", LinkStats::routeRelay(), 12},
      {"relay there", nominated, "host", "relay", LinkStats::routeRelay(), 12},
      {"selected only, no round trip", selected, "host", "host", LinkStats::routeLocal(), 0},
      {"neither nominated nor selected", {{"state", "succeeded"}, {"currentRoundTripTime", 0.5}}, "host", "host", "", 0},
      {"not succeeded", {{"state", "in-progress"}, {"nominated", true}}, "host", "host", "", 0},
      {"nominated not a flag", {{"state", "succeeded"}, {"nominated", "true"}}, "host", "host", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkStatsMeter meter;
    LinkStats stats;
    meter.apply({candidate("L", c.local), candidate("R", c.remote), pair(c.pairValues)}, stats);
    EXPECT_EQ(stats.route, c.route);
    EXPECT_DOUBLE_EQ(stats.rttMs, c.rttMs);
  }
}

// With no candidate reports for L and R, the pair is still read, and its route comes out direct
// rather than empty.
TEST(LinkStatsMeter, MissingCandidateReportsMakeTheRouteDirect) {
  LinkStatsMeter meter;
  LinkStats stats;
  meter.apply({pair({{"state", "succeeded"}, {"nominated", true}})}, stats);
  EXPECT_EQ(stats.route, LinkStats::routeDirect());
}

}  // namespace
}  // namespace kelo
