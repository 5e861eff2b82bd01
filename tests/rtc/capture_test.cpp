// Screen capture that follows the X server's damage reports: frames when a
// display changed, none while it stands still, one at once for whoever needs
// one to start with. No clock drives these tests: a still screen is proven
// by changes elsewhere that do arrive.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <iterator>

#include "rtc/media_devices.h"
#include "rtc/rtp_sender_gst.h"
#include "rtc/track_gst.h"
#include "rtc/video_renderer.h"
#include "tests/rtc/two_displays.h"
#include "tests/support/peer_pair.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/screen_painter.h"

namespace kelo::test {
namespace {

using rtc::MediaDevices;

// Whether the renderer's newest frame shows `rgb` at `at` (in video pixels),
// give or take what 4:2:0 video does to a colour.
bool shows(const rtc::VideoRenderer& view, QPoint at, quint32 rgb) {
  const QImage frame = view.currentFrame();
  if (!frame.valid(at)) return false;
  const QRgb p = frame.pixel(at);
  const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
  return near(qRed(p), int(rgb >> 16 & 0xff)) && near(qGreen(p), int(rgb >> 8 & 0xff)) && near(qBlue(p), int(rgb & 0xff));
}

// Counts the frames a local track delivers, each one, as its consumers get them.
class FrameCount {
 public:
  explicit FrameCount(const std::shared_ptr<rtc::MediaStream>& stream)
      : track_(std::dynamic_pointer_cast<rtc::TrackGst>(stream->getVideoTracks().first())) {
    if (track_) token_ = track_->feed().add([this](GstSample*) { ++frames_; });
  }
  ~FrameCount() {
    if (track_) track_->feed().remove(token_);
  }
  FrameCount(const FrameCount&) = delete;
  FrameCount& operator=(const FrameCount&) = delete;
  int operator()() const { return frames_; }

 private:
  std::shared_ptr<rtc::TrackGst> track_;
  int token_ = 0;
  std::atomic<int> frames_{0};
};

class CaptureTest : public TwoDisplaysTest {
 protected:
  void TearDown() override {
    for (auto& s : streams)
      for (auto& t : s->getVideoTracks()) runTask(t->stop());
  }

  std::shared_ptr<rtc::MediaStream> capture(const QString& display, double fps) {
    streams << runTask(MediaDevices::getDisplayMedia(displayConstraints(sourceId(display), fps)));
    return streams.last();
  }

  // A viewer of `stream` over a connection of its own, shown by `view`.
  std::shared_ptr<rtc::RtpSender> connect(PeerPair& pair, const std::shared_ptr<rtc::MediaStream>& stream,
                                          rtc::VideoRenderer& view) {
    auto sender = runTask(pair.host->addTrack(stream->getVideoTracks().first(), stream));
    auto channel = runTask(pair.host->createDataChannel(QStringLiteral("ctl"), {}));
    pair.negotiate();
    EXPECT_TRUE(pair.waitConnected());
    EXPECT_TRUE(waitUntil([&] { return !pair.viewerTracks.isEmpty(); }));
    if (!pair.viewerTracks.isEmpty()) view.setSrcObject(pair.viewerTracks.first().streams.first());
    return sender;
  }

  QList<std::shared_ptr<rtc::MediaStream>> streams;
};

TEST_F(CaptureTest, FramesComeOnlyWhenTheDisplayChanged) {
  auto half = capture(QStringLiteral("half"), 30);
  auto whole = capture(QStringLiteral("screen"), 30);
  rtc::VideoRenderer halfView;
  rtc::VideoRenderer wholeView;
  halfView.setSrcObject(half);
  wholeView.setSrcObject(whole);
  FrameCount halfFrames(half);
  FrameCount wholeFrames(whole);

  // Changes beside the half display, each waited for in the whole screen's
  // frames: one frame each there, none at all of the half display.
  const QRect beside(900, 600, 40, 40);
  const quint32 colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0xffffff, 0x808080};
  for (quint32 colour : colours) {
    painter->fill(beside, colour);
    ASSERT_TRUE(waitUntil([&] { return shows(wholeView, beside.center(), colour); })) << std::hex << colour;
  }
  EXPECT_EQ(halfFrames(), 0);
  EXPECT_LE(wholeFrames(), int(std::size(colours)));

  // A change on the half display reaches it.
  painter->fill(QRect(100, 100, 40, 40), 0x00ff00);
  EXPECT_TRUE(waitUntil([&] { return shows(halfView, QPoint(120, 120), 0x00ff00); }));
  // The counter runs on the capture's thread, the view on another: each is waited for.
  EXPECT_TRUE(waitUntil([&] { return halfFrames() >= 1; }));
}

TEST_F(CaptureTest, TheFrameRateCapHoldsChangesBackButNeverLosesTheLast) {
  constexpr double kFps = 10;
  auto whole = capture(QStringLiteral("screen"), kFps);
  rtc::VideoRenderer view;
  view.setSrcObject(whole);
  FrameCount frames(whole);
  // Changes far more often than the cap allows frames.
  constexpr quint32 kChanges = 60;
  quint32 painted = 0;
  QTimer changes;
  changes.setInterval(5);
  QObject::connect(&changes, &QTimer::timeout, [&] {
    painter->paint(++painted, 2);
    if (painted == kChanges) changes.stop();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  changes.start();
  ASSERT_TRUE(waitUntil([&] { return ScreenPainter::readMarker(view.currentFrame()) == kChanges; }));
  // The cap's frames over the time it all took, two that may come early and
  // one for where the time began.
  const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
  EXPECT_LE(frames(), 3 + int(seconds * kFps * 1.05)) << seconds << " s";
}

TEST_F(CaptureTest, ViewersOfAStillDisplayGetAFrameAtOnce) {
  auto whole = capture(QStringLiteral("screen"), 30);
  // The first viewer, and one that joins later, of the same still display.
  PeerPair first;
  rtc::VideoRenderer firstView;
  auto sender = connect(first, whole, firstView);
  EXPECT_TRUE(waitUntil([&] { return firstView.framesRendered() >= 1 && firstView.videoWidth() == kWidth; }));
  PeerPair later;
  rtc::VideoRenderer laterView;
  connect(later, whole, laterView);
  EXPECT_TRUE(waitUntil([&] { return laterView.framesRendered() >= 1 && laterView.videoWidth() == kWidth; }));

  // Another display, still as well, shows at once.
  auto half = capture(QStringLiteral("half"), 30);
  runTask(sender->replaceTrack(half->getVideoTracks().first()));
  EXPECT_TRUE(waitUntil([&] { return firstView.videoWidth() == kHalf.width(); }));
  // So does a smaller picture of it.
  rtc::RtpParameters p = sender->getParameters();
  p.encodings[0].scaleResolutionDownBy = 2.0;
  runTask(sender->setParameters(p));
  EXPECT_TRUE(waitUntil([&] { return firstView.videoWidth() == kHalf.width() / 2; }));
}

TEST_F(CaptureTest, AKeyFrameRequestOnAStillDisplayYieldsAKeyFrame) {
  auto whole = capture(QStringLiteral("screen"), 30);
  PeerPair pair;
  rtc::VideoRenderer view;
  auto sender = connect(pair, whole, view);
  ASSERT_TRUE(waitUntil([&] { return view.framesRendered() >= 1; }));

  auto* gstSender = dynamic_cast<rtc::RtpSenderGst*>(sender.get());
  ASSERT_TRUE(gstSender && gstSender->payloader());
  std::atomic<int> keyFrames{0};
  GstPad* encoded = gst_element_get_static_pad(gstSender->payloader(), "sink");
  const gulong probe = gst_pad_add_probe(
      encoded, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer count) {
        if (!GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT))
          ++*static_cast<std::atomic<int>*>(count);
        return GST_PAD_PROBE_OK;
      },
      &keyFrames, nullptr);
  const qint64 before = view.framesRendered();
  // What the connection does with a receiver's PLI or FIR: a request for a
  // key unit travelling upstream from the payloader.
  GstPad* rtp = gst_element_get_static_pad(gstSender->payloader(), "src");
  gst_pad_send_event(rtp, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  gst_object_unref(rtp);
  EXPECT_TRUE(waitUntil([&] { return keyFrames >= 1 && view.framesRendered() > before; }));
  gst_pad_remove_probe(encoded, probe);
  gst_object_unref(encoded);
}

}  // namespace
}  // namespace kelo::test
