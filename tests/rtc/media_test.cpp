/*
 * Tests screen capture, video and audio between a host and a viewer over `PeerPair`, on the two
 * displays set up by `TwoDisplaysTest`. `SetUp` starts a 16 ms timer that repaints the screen with
 * a new frame number, so the capture keeps changing. `startVideo` captures a display, adds it to
 * the host, optionally reorders codecs, negotiates and waits until the renderer has shown a few
 * frames. Timing comes from rendered frames (`waitFrames`) and from statistics readings
 * (`receivedKbps`, `receivedFps`). Tests that need a new connection replace `pair`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QTimer>

#include "rtc/audio_renderer.h"
#include "rtc/capture_sources.h"
#include "rtc/media_devices.h"
#include "rtc/video_renderer.h"
#include "tests/rtc/two_displays.h"
#include "tests/support/peer_pair.h"
#include "tests/support/screen_painter.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

using rtc::MediaDevices;
using rtc::RtpCodecCapability;

// Returns the first report of `type` and, when `kind` is given, of that kind; nullptr if none. The
// pointer is valid only while `reports` lives.
const rtc::StatsReport* find(const QList<rtc::StatsReport>& reports, const QString& type,
                             const QString& kind = QString()) {
  for (const auto& r : reports)
    if (r.type == type && (kind.isEmpty() || r.values.value(QStringLiteral("kind")).toString() == kind)) return &r;
  return nullptr;
}

// Follows an id such as `codecId` or a candidate id to its report; nullptr if absent.
const rtc::StatsReport* byId(const QList<rtc::StatsReport>& reports, const QString& id) {
  for (const auto& r : reports)
    if (r.id == id) return &r;
  return nullptr;
}

// The two displays, with content that changes every frame.
class MediaTest : public TwoDisplaysTest {
 protected:
  void SetUp() override {
    animation.setInterval(16);
    // Each tick paints the next frame number, so consecutive captures always differ.
    QObject::connect(&animation, &QTimer::timeout, [this] { painter->paint(++frame, 8); });
    animation.start();
  }

  // Host sends the first display; the viewer shows it.
  void startVideo(double fps = 30, QList<RtpCodecCapability> preferences = {},
                  const QString& display = QStringLiteral("screen")) {
    screen = runTask(MediaDevices::getDisplayMedia(displayConstraints(sourceId(display), fps)));
    sender = runTask(pair->host->addTrack(screen->getVideoTracks().first(), screen));
    // Preferences go only on the transceiver of the sender just added, and before `negotiate()`,
    // so the offer carries that codec order.
    if (!preferences.isEmpty()) {
      for (const auto& t : runTask(pair->host->getTransceivers()))
        if (t->sender() == sender) runTask(t->setCodecPreferences(preferences));
    }
    auto channel = runTask(pair->host->createDataChannel(QStringLiteral("ctl"), {}));
    pair->negotiate();
    ASSERT_TRUE(pair->waitConnected());
    ASSERT_TRUE(waitUntil([&] { return !pair->viewerTracks.isEmpty(); }));
    // The renderer shows the first stream of the first track the viewer received.
    renderer.setSrcObject(pair->viewerTracks.first().streams.first());
    // Returns only once more than three frames were shown, so later frame counts start from
    // running video.
    ASSERT_TRUE(waitUntil([&] { return renderer.framesRendered() > 3; }));
  }

  // Waits until the viewer has shown this many more frames: the tests' clock,
  // which runs as fast as the machine carries the video.
  bool waitFrames(int count) {
    // The target is fixed from the count at the call, not re-read while waiting.
    const qint64 target = renderer.framesRendered() + count;
    return waitUntil([&] { return renderer.framesRendered() >= target; });
  }

  // Received video bit rate while the viewer shows the next frames, from two
  // statistics readings.
  double receivedKbps(int frames = 15) {
    // Yields 0 while the viewer has no inbound video report yet.
    auto bytes = [&] {
      auto reports = runTask(pair->viewer->getStats());
      auto* in = find(reports, QStringLiteral("inbound-rtp"), QStringLiteral("video"));
      return in ? in->values.value(QStringLiteral("bytesReceived")).toLongLong() : 0;
    };
    qint64 first = bytes();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(waitFrames(frames));
    qint64 second = bytes();
    // Bytes times 8 per millisecond is kbit/s: 150000 bytes over 1000 ms give 1200 kbit/s. At
    // least 1 ms is used so a zero elapsed time cannot divide by zero.
    return (second - first) * 8.0 / double(std::max<qint64>(1, t.elapsed()));
  }

  double receivedFps() {
    auto reports = runTask(pair->viewer->getStats());
    auto* in = find(reports, QStringLiteral("inbound-rtp"), QStringLiteral("video"));
    // -1 when there is no inbound video report, which fails every `fps > 0` check.
    return in ? in->values.value(QStringLiteral("framesPerSecond")).toDouble() : -1;
  }

  QTimer animation;
  quint32 frame = 0;
  // Held by pointer so a test can replace it with a fresh connection.
  std::unique_ptr<PeerPair> pair = std::make_unique<PeerPair>();
  std::shared_ptr<rtc::MediaStream> screen;
  std::shared_ptr<rtc::RtpSender> sender;
  rtc::VideoRenderer renderer;
};

TEST_F(MediaTest, MonitorsAreDisplaySources) {
  // Two display sources, one per display from the fixture.
  auto sources = runTask(MediaDevices::getDesktopSources({QStringLiteral("screen")}));
  ASSERT_EQ(sources.size(), 2);
  for (const auto& s : sources) {
    bool numeric = false;
    EXPECT_GT(s.id.toULong(&numeric), 0u) << "ids are the monitors' name atoms, as the host program names displays";
    EXPECT_TRUE(numeric) << qPrintable(s.id);
    EXPECT_FALSE(s.name.isEmpty());
    EXPECT_EQ(s.type, QStringLiteral("screen"));
  }
  EXPECT_TRUE(runTask(MediaDevices::getDesktopSources({QStringLiteral("window")})).isEmpty());
  // What sessions are handed by default is this same list.
  const auto handed = runTask(rtc::CaptureSources::system().getDesktopSources({QStringLiteral("screen")}));
  ASSERT_EQ(handed.size(), sources.size());
  for (int i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i].id, sources[i].id);

  struct Case {
    QString name;
    int width;
  };
  // The full screen is kWidth wide and "half" 640; the capture's reported width must match each.
  for (const Case& c : {Case{QStringLiteral("screen"), kWidth}, Case{QStringLiteral("half"), 640}}) {
    auto stream = runTask(MediaDevices::getDisplayMedia(displayConstraints(sourceId(c.name), 15)));
    auto track = stream->getVideoTracks().first();
    EXPECT_EQ(track->getSettings().value(QStringLiteral("width")).toInt(), c.width);
    EXPECT_EQ(track->kind(), QStringLiteral("video"));
    runTask(track->stop());
    EXPECT_TRUE(track->ended());
  }
  // Any display when none is named.
  auto any = runTask(MediaDevices::getDisplayMedia({{QStringLiteral("video"), true}}));
  EXPECT_GT(any->getVideoTracks().first()->getSettings().value(QStringLiteral("width")).toInt(), 0);
  runTask(any->getVideoTracks().first()->stop());
  // An unknown source id throws instead of capturing.
  EXPECT_THROW(runTask(MediaDevices::getDisplayMedia(displayConstraints(QStringLiteral("nope"), 30))),
               rtc::RtcError);
}

TEST_F(MediaTest, VideoReachesTheRendererAtItsSize) {
  // Set before `startVideo`, so the first offer and answer carry the start-bitrate hint the host's
  // SDP is then checked for.
  pair->startBitrateHints = true;
  startVideo();
  EXPECT_TRUE(pair->host->localDescription()->sdp.contains(QStringLiteral("x-google-start-bitrate=6000")));
  EXPECT_EQ(renderer.videoWidth(), kWidth);
  EXPECT_EQ(renderer.videoHeight(), kHeight);
  const auto& event = pair->viewerTracks.first();
  EXPECT_EQ(event.track->kind(), QStringLiteral("video"));
  EXPECT_TRUE(event.track->remote());
  EXPECT_FALSE(event.streams.first()->id().isEmpty());
  // The marker drawn on the screen is readable in what the viewer shows.
  EXPECT_TRUE(waitUntil([&] { return ScreenPainter::readMarker(renderer.currentFrame()).has_value(); }));
  // A detached renderer shows nothing more while frames go on arriving.
  renderer.setSrcObject(nullptr);
  qint64 frames = renderer.framesRendered();
  auto decoded = [&] {
    const auto reports = runTask(pair->viewer->getStats());
    auto* in = find(reports, QStringLiteral("inbound-rtp"), QStringLiteral("video"));
    return in ? in->values.value(QStringLiteral("framesDecoded")).toLongLong() : 0;
  };
  const qint64 decodedBefore = decoded();
  ASSERT_TRUE(waitUntil([&] { return decoded() > decodedBefore + 5; }));
  EXPECT_EQ(renderer.framesRendered(), frames);
}

TEST_F(MediaTest, CodecPreferencesDecideTheCodec) {
  // The capability list puts H264, with the fmtp parameters checked below, first and VP8 second.
  auto caps = rtc::RtpSender::getCapabilities(QStringLiteral("video")).codecs;
  ASSERT_GE(caps.size(), 2);
  EXPECT_EQ(caps[0].mimeType, QStringLiteral("video/H264"));
  EXPECT_TRUE(caps[0].sdpFmtpLine.contains(QStringLiteral("packetization-mode=1")));
  EXPECT_TRUE(caps[0].sdpFmtpLine.contains(QStringLiteral("42e01f")));
  EXPECT_EQ(caps[1].mimeType, QStringLiteral("video/VP8"));

  struct Case {
    QString first;
    QString expected;
  };
  for (const Case& c : {Case{QStringLiteral("video/VP8"), QStringLiteral("video/VP8")},
                        Case{QStringLiteral("video/H264"), QStringLiteral("video/H264")}}) {
    SCOPED_TRACE(c.first.toStdString());
    QList<RtpCodecCapability> order = caps;
    // A stable sort on whether each codec is the chosen one: true sorts before false and the rest
    // keep their order, so [H264, VP8] with VP8 chosen becomes [VP8, H264].
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      return (a.mimeType == c.first) > (b.mimeType == c.first);
    });
    // The renderer lets go of the old connection's stream before that connection is replaced.
    renderer.setSrcObject(nullptr);
    // A fresh pair per case, so each negotiation starts from its own codec order.
    pair = std::make_unique<PeerPair>();
    startVideo(30, order);
    EXPECT_EQ(sender->codecMimeType(), c.expected);
    auto reports = runTask(pair->viewer->getStats());
    auto* in = find(reports, QStringLiteral("inbound-rtp"), QStringLiteral("video"));
    ASSERT_TRUE(in);
    auto* codec = byId(reports, in->values.value(QStringLiteral("codecId")).toString());
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->values.value(QStringLiteral("mimeType")).toString(), c.expected);
    // The capture is stopped so the next case starts a new one.
    runTask(screen->getVideoTracks().first()->stop());
  }
}

// Lower limits take effect while the video runs, without renegotiation: the
// picture shrinks, the frame rate and the bit rate fall. The checks compare
// with what this machine delivered before (kelo-bench rtc has the figures).
TEST_F(MediaTest, SenderParametersApplyWhileSending) {
  startVideo(30);
  double fastFps = 0;
  // Keeps the highest rate seen over up to 5 s, ending early once it reaches 20.
  waitUntil([&] {
    fastFps = std::max(fastFps, receivedFps());
    return fastFps >= 20;
  }, std::chrono::seconds(5));
  // At least 4 keeps the cap at 2 or more: 27 fps gives a cap of floor(13.5) = 13.
  ASSERT_GE(fastFps, 4) << "too few frames to show a lower limit";
  const double fastKbps = receivedKbps();

  const double frameCap = std::floor(fastFps / 2);
  rtc::RtpParameters p = sender->getParameters();
  ASSERT_EQ(p.encodings.size(), 1);
  // Three limits at once: half the frame rate, half the size and 150 kbit/s.
  p.encodings[0].maxFramerate = frameCap;
  p.encodings[0].scaleResolutionDownBy = 2.0;
  p.encodings[0].maxBitrate = 150000;
  p.degradationPreference = QStringLiteral("maintain-framerate");
  runTask(sender->setParameters(p));
  EXPECT_EQ(sender->getParameters().degradationPreference, QStringLiteral("maintain-framerate"));
  EXPECT_TRUE(waitUntil([&] { return renderer.videoWidth() == kWidth / 2 && renderer.videoHeight() == kHeight / 2; }));
  EXPECT_TRUE(waitUntil([&] {
    double fps = receivedFps();
    // One frame per second above the cap is tolerated.
    return fps > 0 && fps <= frameCap + 1;
  }));
  // Measures over at least 3 frames, or over the cap's worth, about one second at the lower rate.
  const double slowKbps = receivedKbps(std::max(3, int(frameCap)));
  EXPECT_LT(slowKbps, fastKbps / 1.5) << "fast " << fastKbps << " kbit/s, slow " << slowKbps << " kbit/s";
  // Only the first offer was made, so the limits came without renegotiation.
  EXPECT_EQ(pair->offers, 1);  // no renegotiation

  rtc::RtpParameters bad = p;
  // A factor below 1 would enlarge the picture and is rejected.
  bad.encodings[0].scaleResolutionDownBy = 0.5;
  EXPECT_THROW(runTask(sender->setParameters(bad)), rtc::RtcError);
}

// Far too few bits for a changing picture: the encoder must give something
// up, and the preference says what. The picture is sent at a quarter of its
// size so that a slow machine does not lose frames to the CPU instead.
TEST_F(MediaTest, DegradationPreferenceDecidesWhatVp8GivesUp) {
  auto caps = rtc::RtpSender::getCapabilities(QStringLiteral("video")).codecs;
  // VP8 is moved to the front, so the offer prefers it.
  std::stable_sort(caps.begin(), caps.end(), [](const auto& a, const auto& b) {
    return (a.mimeType == QLatin1String("video/VP8")) > (b.mimeType == QLatin1String("video/VP8"));
  });
  startVideo(30, caps);
  ASSERT_EQ(sender->codecMimeType(), QStringLiteral("video/VP8"));
  // Every call keeps the quarter-size picture and changes only the bit rate and the preference.
  auto set = [&](const char* preference, int bitrate) {
    rtc::RtpParameters p = sender->getParameters();
    p.encodings[0].maxBitrate = bitrate;
    p.encodings[0].scaleResolutionDownBy = 4.0;
    p.degradationPreference = QLatin1String(preference);
    runTask(sender->setParameters(p));
  };
  // What this machine delivers when nothing needs to give.
  set("maintain-framerate", 4000000);
  double unconstrained = 0;
  waitUntil([&] {
    unconstrained = std::max(unconstrained, receivedFps());
    return unconstrained >= 20;
  }, std::chrono::seconds(5));
  // At least 6 keeps the two thresholds apart: at 24 fps, the first step needs 8 or fewer and the
  // second 12 or more.
  ASSERT_GE(unconstrained, 6);

  // Keeping the resolution costs frames; keeping the frame rate gets them back.
  set("maintain-resolution", 30000);
  EXPECT_TRUE(waitUntil([&] { return receivedFps() <= unconstrained / 3; }));
  // With resolution kept, the width stays a quarter of the screen's.
  EXPECT_EQ(renderer.videoWidth(), kWidth / 4);
  set("maintain-framerate", 30000);
  EXPECT_TRUE(waitUntil([&] { return receivedFps() >= unconstrained / 2; }));

  rtc::RtpParameters bad = sender->getParameters();
  // An unknown preference is rejected.
  bad.degradationPreference = QStringLiteral("maintain-everything");
  EXPECT_THROW(runTask(sender->setParameters(bad)), rtc::RtcError);
}

TEST_F(MediaTest, ReplaceTrackSwitchesDisplayWithoutRenegotiation) {
  startVideo();
  // The SDP taken before the switch must equal the one after, so no new description was set.
  const auto before = pair->host->localDescription()->sdp;
  auto half = runTask(MediaDevices::getDisplayMedia(displayConstraints(sourceId(QStringLiteral("half")), 30)));
  auto old = screen->getVideoTracks().first();
  runTask(sender->replaceTrack(half->getVideoTracks().first()));
  EXPECT_EQ(sender->track(), half->getVideoTracks().first());
  runTask(old->stop());
  // The "half" display is 640 by 400.
  EXPECT_TRUE(waitUntil([&] { return renderer.videoWidth() == 640 && renderer.videoHeight() == 400; }));
  EXPECT_EQ(pair->offers, 1);
  EXPECT_EQ(pair->host->localDescription()->sdp, before);
}

TEST_F(MediaTest, LaterOfferAddsMicrophone) {
  // Set before any audio is opened; the values are GStreamer pipeline descriptions: a live ticking
  // test source and a sink that does not sync to the clock.
  qputenv("KELO_AUDIO_SOURCE", "audiotestsrc is-live=true wave=ticks");
  qputenv("KELO_AUDIO_SINK", "fakesink sync=false");
  // The first offer and answer carry start-bitrate hints, the renegotiation none.
  pair->startBitrateHints = true;
  startVideo();
  // Off before the viewer's renegotiation, so only the first exchange carried the hints.
  pair->startBitrateHints = false;
  QVariantMap audio{{QStringLiteral("echoCancellation"), true},
                    {QStringLiteral("noiseSuppression"), true},
                    {QStringLiteral("autoGainControl"), true}};
  // Audio only, with the three processing constraints asked for.
  auto mic = runTask(MediaDevices::getUserMedia({{QStringLiteral("audio"), audio}, {QStringLiteral("video"), false}}));
  auto track = mic->getAudioTracks().first();
  EXPECT_TRUE(track->enabled());
  runTask(pair->viewer->addTrack(track, mic));
  // The viewer offers this time, so the host receives the microphone.
  pair->negotiate(/*hostOffers=*/false);
  ASSERT_TRUE(waitUntil([&] { return !pair->hostTracks.isEmpty(); }));
  EXPECT_EQ(pair->hostTracks.first().track->kind(), QStringLiteral("audio"));
  rtc::AudioRenderer speaker;
  // The speaker is initialized before it gets a stream.
  runTask(speaker.initialize());
  speaker.setSrcObject(pair->hostTracks.first().streams.first());
  EXPECT_TRUE(waitUntil([&] { return speaker.buffersPlayed() > 10; }));
  // Video goes on over the renegotiated connection.
  qint64 frames = renderer.framesRendered();
  EXPECT_TRUE(waitUntil([&] { return renderer.framesRendered() > frames + 5; }));
  // A disabled microphone sends nothing more: what was under way plays out
  // while the video goes on, then the count stays.
  track->setEnabled(false);
  ASSERT_TRUE(waitFrames(10));
  qint64 played = speaker.buffersPlayed();
  ASSERT_TRUE(waitFrames(10));
  EXPECT_EQ(speaker.buffersPlayed(), played);
  // The speaker is disposed before the track it played is stopped.
  speaker.dispose();
  runTask(track->stop());
}

TEST_F(MediaTest, VideoAddedByALaterOffer) {
  // A session that starts without video (the host's screen was locked).
  auto channel = runTask(pair->host->createDataChannel(QStringLiteral("ctl"), {}));
  pair->negotiate();
  ASSERT_TRUE(pair->waitConnected());
  ASSERT_TRUE(waitUntil([&] { return channel->readyState() == rtc::DataChannelState::open; }));
  EXPECT_TRUE(pair->viewerTracks.isEmpty());

  screen = runTask(MediaDevices::getDisplayMedia(displayConstraints(sourceId(QStringLiteral("screen")), 30)));
  sender = runTask(pair->host->addTrack(screen->getVideoTracks().first(), screen));
  // The second negotiation adds video to the running connection.
  pair->negotiate();
  ASSERT_TRUE(waitUntil([&] { return !pair->viewerTracks.isEmpty(); }));
  renderer.setSrcObject(pair->viewerTracks.first().streams.first());
  EXPECT_TRUE(waitUntil([&] { return renderer.videoWidth() == kWidth && renderer.framesRendered() > 3; }));
  // The channel opened before carries on.
  QString got;
  // The viewer has a single channel, the "ctl" one opened before the video.
  QObject::connect(pair->viewerChannels.first().get(), &rtc::DataChannel::textMessage, [&](const QString& s) { got = s; });
  EXPECT_TRUE(channel->sendText(QStringLiteral("screens")));
  EXPECT_TRUE(waitUntil([&] { return got == QLatin1String("screens"); }));
}

TEST_F(MediaTest, StatisticsSpeakW3CNames) {
  startVideo();
  // Waits until the viewer reports a frame rate, so the statistics below cover running video.
  EXPECT_TRUE(waitUntil([&] { return receivedFps() > 0; }));
  auto reports = runTask(pair->viewer->getStats());
  for (const auto& r : reports) {
    EXPECT_FALSE(r.id.isEmpty());
    EXPECT_FALSE(r.type.isEmpty());
    EXPECT_GT(r.timestamp, 1.6e12);
  }
  auto* in = find(reports, QStringLiteral("inbound-rtp"), QStringLiteral("video"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->values.value(QStringLiteral("frameWidth")).toInt(), kWidth);
  EXPECT_EQ(in->values.value(QStringLiteral("frameHeight")).toInt(), kHeight);
  // Counted once per frame: far below twice the capture's 30 per second.
  EXPECT_GT(in->values.value(QStringLiteral("framesPerSecond")).toDouble(), 0);
  EXPECT_LE(in->values.value(QStringLiteral("framesPerSecond")).toDouble(), 40);
  EXPECT_GT(in->values.value(QStringLiteral("bytesReceived")).toLongLong(), 1000);
  EXPECT_GE(in->values.value(QStringLiteral("packetsLost")).toLongLong(), 0);
  auto* codec = byId(reports, in->values.value(QStringLiteral("codecId")).toString());
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->type, QStringLiteral("codec"));
  // With no preferences set, H264, first in the capability list, is used.
  EXPECT_EQ(codec->values.value(QStringLiteral("mimeType")).toString(), QStringLiteral("video/H264"));

  // Checks the first candidate pair: succeeded and nominated, with both ends host candidates.
  auto checkPair = [](const QList<rtc::StatsReport>& reports) {
    auto* cp = find(reports, QStringLiteral("candidate-pair"));
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->values.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));
    EXPECT_TRUE(cp->values.value(QStringLiteral("nominated")).toBool());
    auto* local = byId(reports, cp->values.value(QStringLiteral("localCandidateId")).toString());
    auto* remote = byId(reports, cp->values.value(QStringLiteral("remoteCandidateId")).toString());
    ASSERT_TRUE(local && remote);
    EXPECT_EQ(local->type, QStringLiteral("local-candidate"));
    EXPECT_EQ(remote->type, QStringLiteral("remote-candidate"));
    EXPECT_EQ(local->values.value(QStringLiteral("candidateType")).toString(), QStringLiteral("host"));
    EXPECT_EQ(remote->values.value(QStringLiteral("candidateType")).toString(), QStringLiteral("host"));
  };
  checkPair(reports);

  // The sender knows the round trip from the receiver's reports; the viewer,
  // which sends no media, from the data channel probe.
  auto roundTrip = [](rtc::PeerConnection& pc) {
    // Polls until a candidate pair carries a round trip; if the wait times out the result stays
    // empty.
    std::optional<double> rtt;
    waitUntil([&] {
      auto reports = runTask(pc.getStats());
      if (auto* cp = find(reports, QStringLiteral("candidate-pair"));
          cp && cp->values.contains(QStringLiteral("currentRoundTripTime")))
        rtt = cp->values.value(QStringLiteral("currentRoundTripTime")).toDouble();
      return rtt.has_value();
    });
    return rtt;
  };
  for (auto* side : {pair->host.get(), pair->viewer.get()}) {
    SCOPED_TRACE(side == pair->host.get() ? "host" : "viewer");
    std::optional<double> rtt = roundTrip(*side);
    ASSERT_TRUE(rtt);
    EXPECT_GT(*rtt, 0.0);
    EXPECT_LT(*rtt, 1.0);
  }
  // The host's statistics must show the same pair and its outbound video at full width.
  auto hostReports = runTask(pair->host->getStats());
  checkPair(hostReports);
  auto* out = find(hostReports, QStringLiteral("outbound-rtp"), QStringLiteral("video"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->values.value(QStringLiteral("frameWidth")).toInt(), kWidth);
}

}  // namespace
}  // namespace kelo::test
