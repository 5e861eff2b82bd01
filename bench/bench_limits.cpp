// kelo-bench limits: what a video sender's run-time limits do on this
// machine, as figures (the tests only check their direction). A host and a
// viewer connection in this process on loopback, capturing a private
// 1280x800 Xvfb whose content changes every frame at 30 fps:
//   - H.264 unlimited, then limited to half the size, 10 fps and 150 kbit/s;
//   - VP8 at a quarter of the size, unlimited, then at 30 kbit/s keeping the
//     resolution (frames are dropped) and keeping the frame rate.
// Each figure is read after the limit has had 3 s to settle, over 3 s (each a
// tenth as long with --short).

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "bench/bench_command.h"
#include "rtc/media_devices.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender.h"
#include "rtc/video_renderer.h"
#include "tests/support/event_loop.h"
#include "tests/support/peer_pair.h"
#include "tests/support/screen_painter.h"
#include "tests/support/xvfb.h"

namespace {

using namespace kelo;
using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

void print(const char* key, double value) { std::printf("%s %.1f\n", key, value); }

// Lets the session run for a span of the benchmark (a tenth of it in the short form).
void idle(std::chrono::milliseconds time) { test::waitUntil([] { return false; }, bench::span(time)); }

// One host-to-viewer video session with the codec preferred first.
class Session {
 public:
  explicit Session(const QString& codec) {
    const auto sources = test::runTask(rtc::MediaDevices::getDesktopSources({QStringLiteral("screen")}));
    const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), sources.first().id}}},
                            {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), 30}}}};
    screen_ = test::runTask(rtc::MediaDevices::getDisplayMedia({{QStringLiteral("video"), video}}));
    sender = test::runTask(pair_.host->addTrack(screen_->getVideoTracks().first(), screen_));
    auto codecs = rtc::RtpSender::getCapabilities(QStringLiteral("video")).codecs;
    std::stable_sort(codecs.begin(), codecs.end(),
                     [&](const auto& a, const auto& b) { return (a.mimeType == codec) > (b.mimeType == codec); });
    for (const auto& t : test::runTask(pair_.host->getTransceivers()))
      if (t->sender() == sender) test::runTask(t->setCodecPreferences(codecs));
    test::runTask(pair_.host->createDataChannel(QStringLiteral("ctl"), {}));
    pair_.negotiate();
    if (!pair_.waitConnected() || !test::waitUntil([&] { return !pair_.viewerTracks.isEmpty(); }))
      throw std::runtime_error("the session did not connect");
    renderer.setSrcObject(pair_.viewerTracks.first().streams.first());
  }
  ~Session() {
    renderer.setSrcObject(nullptr);
    test::runTask(screen_->getVideoTracks().first()->stop());
  }

  void limit(std::optional<int> bitrate, std::optional<double> fps, double scale, const char* preference) {
    rtc::RtpParameters p = sender->getParameters();
    p.encodings[0].maxBitrate = bitrate;
    p.encodings[0].maxFramerate = fps;
    p.encodings[0].scaleResolutionDownBy = scale;
    p.degradationPreference = QLatin1String(preference);
    test::runTask(sender->setParameters(p));
  }

  // Frames per second shown and kbit/s received over three seconds, after
  // three seconds to settle.
  std::pair<double, double> measure() {
    idle(3s);
    const qint64 frames = renderer.framesRendered();
    const qint64 bytes = received();
    QElapsedTimer t;
    t.start();
    idle(3s);
    const double seconds = t.elapsed() / 1000.0;
    return {(renderer.framesRendered() - frames) / seconds, (received() - bytes) * 8 / 1000.0 / seconds};
  }

  std::shared_ptr<rtc::RtpSender> sender;
  rtc::VideoRenderer renderer;

 private:
  qint64 received() {
    for (const auto& r : test::runTask(pair_.viewer->getStats()))
      if (r.type == QLatin1String("inbound-rtp") && r.values.value(QStringLiteral("kind")) == QLatin1String("video"))
        return r.values.value(QStringLiteral("bytesReceived")).toLongLong();
    return 0;
  }

  test::PeerPair pair_;
  std::shared_ptr<rtc::MediaStream> screen_;
};

int runLimits() {
  test::Xvfb xvfb(kWidth, kHeight);
  if (!xvfb.ok()) throw std::runtime_error("Xvfb did not start");
  xvfb.exportDisplay();
  test::ScreenPainter painter(xvfb.display());
  quint32 frame = 0;
  QTimer animation;
  QObject::connect(&animation, &QTimer::timeout, [&] { painter.paint(++frame, 8); });
  animation.start(16);
  {
    Session h264(QStringLiteral("video/H264"));
    auto [fps, kbps] = h264.measure();
    print("h264_fps", fps);
    print("h264_kbps", kbps);
    h264.limit(150000, 10, 2.0, "maintain-framerate");
    std::tie(fps, kbps) = h264.measure();
    print("h264_limited_fps", fps);
    print("h264_limited_kbps", kbps);
    print("h264_limited_width", h264.renderer.videoWidth());
  }
  {
    Session vp8(QStringLiteral("video/VP8"));
    vp8.limit(4000000, std::nullopt, 4.0, "maintain-framerate");
    print("vp8_fps", vp8.measure().first);
    vp8.limit(30000, std::nullopt, 4.0, "maintain-resolution");
    auto [fps, kbps] = vp8.measure();
    print("vp8_keep_resolution_fps", fps);
    print("vp8_keep_resolution_kbps", kbps);
    vp8.limit(30000, std::nullopt, 4.0, "maintain-framerate");
    std::tie(fps, kbps) = vp8.measure();
    print("vp8_keep_framerate_fps", fps);
    print("vp8_keep_framerate_kbps", kbps);
  }
  return 0;
}

int runLimitsBench(const std::vector<std::string>&) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  try {
    return runLimits();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
}

}  // namespace

KELO_BENCH_COMMAND(limits, runLimitsBench);
