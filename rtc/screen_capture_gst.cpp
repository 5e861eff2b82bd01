#include "rtc/screen_capture_gst.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <libyuv/convert.h>

#include <QMetaObject>
#include <algorithm>
#include <ctime>

#include "rtc/rtc_log.h"

namespace kelo::rtc {

namespace {
qint64 monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

ScreenCaptureGst::ScreenCaptureGst(std::unique_ptr<x11::ScreenGrabber> grabber, double fps, TrackGst* track)
    : grabber_(std::move(grabber)), pacer_(fps), track_(track) {
  const QSize size = grabber_->size();
  // libyuv's conversion is BT.601 with limited range; the caps say so, and
  // the encoder writes it into the stream for the decoder's side. The rate
  // is the cap, not what comes: x264 holds every frame back until the next
  // one arrives when it has no rate to go by.
  caps_ = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, size.width(),
                              "height", G_TYPE_INT, size.height(), "framerate", GST_TYPE_FRACTION,
                              qMax(1, qRound(fps)), 1,
                              "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "colorimetry", G_TYPE_STRING, "bt601",
                              nullptr);
  gst_video_info_from_caps(&info_, caps_);
  pool_ = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool_);
  gst_buffer_pool_config_set_params(config, caps_, guint(GST_VIDEO_INFO_SIZE(&info_)), 2, 0);
  gst_buffer_pool_set_config(pool_, config);
  gst_buffer_pool_set_active(pool_, TRUE);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

ScreenCaptureGst::~ScreenCaptureGst() {
  stop_ = true;
  wake();
  thread_.join();
  if (wake_ >= 0) close(wake_);
  // Frames still on their way keep their buffers; the pool goes with the last.
  gst_buffer_pool_set_active(pool_, FALSE);
  gst_object_unref(pool_);
  gst_caps_unref(caps_);
}

void ScreenCaptureGst::requestFrame() {
  requested_ = true;
  wake();
}

void ScreenCaptureGst::wake() {
  const std::uint64_t one = 1;
  if (wake_ < 0) return;
  const ssize_t written = write(wake_, &one, sizeof one);
  (void)written;  // a full counter wakes the thread just as well
}

void ScreenCaptureGst::run() {
  pollfd fds[2] = {{grabber_->fileDescriptor(), POLLIN, 0}, {wake_, POLLIN, 0}};
  bool forced = false;
  std::uint64_t drawings = grabber_->drawings();
  while (!stop_) {
    grabber_->readEvents();
    if (grabber_->lost()) {
      qCWarning(lcRtc) << "the X display is gone: the screen capture ends";
      QMetaObject::invokeMethod(track_, [track = track_] { track->end(); }, Qt::QueuedConnection);
      return;
    }
    if (requested_.exchange(false)) forced = true;
    if (grabber_->drawings() != drawings) {
      drawings = grabber_->drawings();
      coalescer_.drawn(monotonicNs());
    }
    timespec timeout{};
    timespec* wait = nullptr;  // until the server or a request wakes us
    if (forced || grabber_->changed()) {
      const qint64 now = monotonicNs();
      // A frame somebody asks for goes at once; a change waits for the rest
      // of its drawing, and for its slot.
      const qint64 early = std::max(pacer_.wait(now), forced ? 0 : coalescer_.wait(now));
      if (early == 0) {
        // A change outside the display, or a failed request, gives no picture.
        if (auto image = grabber_->grab(forced)) {
          deliver(*image);
          pacer_.sent(now);
        }
        coalescer_.taken(now);
        forced = false;
        continue;  // what arrived while the picture was taken is read first
      }
      timeout.tv_sec = early / 1000000000;
      timeout.tv_nsec = early % 1000000000;
      wait = &timeout;
    }
    ppoll(fds, 2, wait, nullptr);
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      const ssize_t got = read(wake_, &count, sizeof count);
      (void)got;
    }
  }
}

void ScreenCaptureGst::deliver(const x11::ScreenGrabber::Image& image) {
  GstBuffer* buffer = nullptr;
  if (gst_buffer_pool_acquire_buffer(pool_, &buffer, nullptr) != GST_FLOW_OK || !buffer) return;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info_, buffer, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return;
  }
  // The one conversion on the host: the encoders take 4:2:0 YUV.
  libyuv::ARGBToI420(image.data, image.stride, GST_VIDEO_FRAME_COMP_DATA(&frame, 0),
                     GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0), GST_VIDEO_FRAME_COMP_DATA(&frame, 1),
                     GST_VIDEO_FRAME_COMP_STRIDE(&frame, 1), GST_VIDEO_FRAME_COMP_DATA(&frame, 2),
                     GST_VIDEO_FRAME_COMP_STRIDE(&frame, 2), image.width, image.height);
  gst_video_frame_unmap(&frame);
  GstSample* sample = gst_sample_new(buffer, caps_, nullptr, nullptr);
  gst_buffer_unref(buffer);
  track_->deliver(sample);
  gst_sample_unref(sample);
}

}  // namespace kelo::rtc
