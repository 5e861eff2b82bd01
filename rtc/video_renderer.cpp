#include <gst/gst.h>
#include <gst/video/video.h>

#include "rtc/video_renderer.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <QPainter>
#include <QRegion>
#include <mutex>
#include <vector>

#include "rtc/track_gst.h"

namespace kelo::rtc {

namespace {

// Memory one thread converts frames into, kept from frame to frame: fresh
// memory for every frame costs a page fault for every 4 KiB of it, which
// took as long as the conversion itself.
struct Scratch {
  std::vector<std::uint8_t> planes;  // a scaled frame in YUV
  std::vector<QImage> images;        // converted frames, reused once nobody shows them

  // An image of that size that nobody else holds, to write into without a
  // copy; valid until the next call.
  QImage& image(QSize size) {
    for (QImage& i : images)
      if (i.size() == size && i.isDetached()) return i;
    // Two are on their way or on the screen at most; the third is for this frame.
    if (images.size() >= 3) images.erase(images.begin());
    images.emplace_back(size, QImage::Format_RGB32);
    return images.back();
  }
};

}  // namespace

// The newest decoded frame, handed from the decoder's thread to the widget.
struct VideoRenderer::Mailbox {
  std::mutex mutex;
  VideoRenderer* target = nullptr;
  // Where frames are shown, in device pixels; empty: at their own size.
  QSize box;
  QImage pending;
  GstSample* pendingSample = nullptr;
  bool posted = false;
  // The decoder's thread only.
  Scratch decoding;
  // Main thread only: the frame on screen as decoded, to convert again for a new size.
  GstSample* shown = nullptr;

  ~Mailbox() {
    if (pendingSample) gst_sample_unref(pendingSample);
    if (shown) gst_sample_unref(shown);
  }
};

namespace {

// Holds `sample` (a new reference) in `slot` in place of what it held.
void replaceSample(GstSample** slot, GstSample* sample) {
  if (sample) gst_sample_ref(sample);
  if (*slot) gst_sample_unref(*slot);
  *slot = sample;
}

QSize videoSizeOf(GstSample* sample) {
  GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps)) return QSize();
  return QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
}

// The video's size fitted whole into the box.
QSize fitted(QSize video, QSize box) {
  if (box.isEmpty() || video.isEmpty()) return video;
  return video.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

struct MappedFrame {
  GstSample* sample;
  GstMapInfo map;
};

// A BGRx sample as an image without copying; the sample lives as long as the image.
QImage wrapped(GstSample* sample, const GstVideoInfo& info) {
  auto* frame = new MappedFrame{gst_sample_ref(sample), {}};
  if (!gst_buffer_map(gst_sample_get_buffer(sample), &frame->map, GST_MAP_READ)) {
    gst_sample_unref(frame->sample);
    delete frame;
    return QImage();
  }
  return QImage(
      frame->map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
      GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32,
      [](void* p) {
        auto* f = static_cast<MappedFrame*>(p);
        gst_buffer_unmap(gst_sample_get_buffer(f->sample), &f->map);
        gst_sample_unref(f->sample);
        delete f;
      },
      frame);
}

// 4:2:0 planes to RGB with the matrix and range the stream declares.
void yuvToRgb(const GstVideoInfo& info, const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
              const std::uint8_t* v, int vStride, QImage& out) {
  auto convert = libyuv::I420ToARGB;
  if (info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255)
    convert = libyuv::J420ToARGB;
  else if (info.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709)
    convert = libyuv::H420ToARGB;
  convert(y, yStride, u, uStride, v, vStride, out.bits(), int(out.bytesPerLine()), out.width(), out.height());
}

// Formats that need no speed (no decoder here makes them), through GStreamer's converter.
void convertOther(const GstVideoInfo& info, const GstVideoFrame& from, QImage& out) {
  GstVideoInfo to;
  gst_video_info_set_format(&to, GST_VIDEO_FORMAT_BGRx, guint(out.width()), guint(out.height()));
  GstBuffer* target = gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.bits(), size_t(out.sizeInBytes()), 0,
                                                  size_t(out.sizeInBytes()), nullptr, nullptr);
  GstVideoFrame frame;
  if (gst_video_frame_map(&frame, &to, target, GST_MAP_WRITE)) {
    GstVideoConverter* converter = gst_video_converter_new(const_cast<GstVideoInfo*>(&info), &to, nullptr);
    gst_video_converter_frame(converter, &from, &frame);
    gst_video_converter_free(converter);
    gst_video_frame_unmap(&frame);
  }
  gst_buffer_unref(target);
}

// A decoded frame as a 32-bit RGB image of the video fitted into `box` (its
// own size for an empty box): scaled while still in YUV, then converted, in
// one pass each; an RGB frame of the right size is only wrapped.
QImage toImage(GstSample* sample, QSize box, Scratch& scratch) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return QImage();
  const QSize video(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  const QSize size = fitted(video, box);
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  const bool rgb = format == GST_VIDEO_FORMAT_BGRx || format == GST_VIDEO_FORMAT_BGRA;
  if (rgb && size == video) return wrapped(sample, info);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return QImage();
  QImage& out = scratch.image(size);
  const auto plane = [&](int c) { return static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c)); };
  const auto stride = [&](int c) { return GST_VIDEO_FRAME_COMP_STRIDE(&frame, c); };
  if (format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_YV12) {
    if (size == video) {
      yuvToRgb(info, plane(0), stride(0), plane(1), stride(1), plane(2), stride(2), out);
    } else {
      const int w = size.width(), h = size.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
      scratch.planes.resize(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
      std::uint8_t* y = scratch.planes.data();
      std::uint8_t* u = y + size_t(w) * size_t(h);
      std::uint8_t* v = u + size_t(cw) * size_t(ch);
      libyuv::I420Scale(plane(0), stride(0), plane(1), stride(1), plane(2), stride(2), video.width(), video.height(), y,
                        w, u, cw, v, cw, w, h, libyuv::kFilterBox);
      yuvToRgb(info, y, w, u, cw, v, cw, out);
    }
  } else if (rgb) {
    // The packed plane from its first byte: component 0 is red, which sits two
    // bytes into each BGRx pixel, and scaling from there shifts every channel.
    libyuv::ARGBScale(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), video.width(), video.height(), out.bits(),
                      int(out.bytesPerLine()), size.width(), size.height(), libyuv::kFilterBox);
  } else {
    convertOther(info, frame, out);
  }
  gst_video_frame_unmap(&frame);
  return out;
}

}  // namespace

VideoRenderer::VideoRenderer(QWidget* parent) : QWidget(parent), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->target = this;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoRenderer::~VideoRenderer() { dispose(); }

QCoro::Task<> VideoRenderer::initialize() { co_return; }

void VideoRenderer::setSrcObject(std::shared_ptr<MediaStream> stream) {
  detach();
  stream_ = std::move(stream);
  if (!stream_) return;
  auto tracks = stream_->getVideoTracks();
  if (tracks.isEmpty()) return;
  track_ = tracks.first();
  auto* track = dynamic_cast<TrackGst*>(track_.get());
  if (!track) return;
  token_ = track->feed().add([mailbox = mailbox_](GstSample* sample) {
    QSize box;
    {
      std::lock_guard lock(mailbox->mutex);
      box = mailbox->box;
    }
    // Only this thread converts into the mailbox's scratch memory.
    QImage image = toImage(sample, box, mailbox->decoding);
    if (image.isNull()) return;
    std::lock_guard lock(mailbox->mutex);
    mailbox->pending = std::move(image);
    replaceSample(&mailbox->pendingSample, sample);
    if (mailbox->target && !mailbox->posted) {
      mailbox->posted = true;
      QMetaObject::invokeMethod(mailbox->target, [t = mailbox->target] { t->deliver(); }, Qt::QueuedConnection);
    }
  });
}

void VideoRenderer::detach() {
  if (auto* track = dynamic_cast<TrackGst*>(track_.get()); track && token_) track->feed().remove(token_);
  token_ = 0;
  track_.reset();
  stream_.reset();
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->pending = QImage();
  replaceSample(&mailbox_->pendingSample, nullptr);
}

void VideoRenderer::deliver() {
  QImage image;
  GstSample* sample = nullptr;
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->posted = false;
    image = std::move(mailbox_->pending);
    mailbox_->pending = QImage();
    sample = std::exchange(mailbox_->pendingSample, nullptr);
  }
  if (image.isNull() || !token_) {
    if (sample) gst_sample_unref(sample);
    return;
  }
  if (mailbox_->shown) gst_sample_unref(mailbox_->shown);
  mailbox_->shown = sample;
  const QSize before = videoSize_;
  videoSize_ = videoSizeOf(sample);
  frame_ = std::move(image);
  ++frames_;
  if (videoSize_ != before) Q_EMIT videoSizeChanged(videoSize_.width(), videoSize_.height());
  followSize();  // converted before the widget's last resize
  update();
  Q_EMIT frameRendered();
}

void VideoRenderer::followSize() {
  const QSize box = isVisible() ? size() * devicePixelRatioF() : QSize();
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->box = box;
  }
  if (!mailbox_->shown || fitted(videoSize_, box) == frame_.size()) return;
  Scratch once;
  QImage image = toImage(mailbox_->shown, box, once);
  if (image.isNull()) return;
  frame_ = std::move(image);
  update();
}

void VideoRenderer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followSize();
}

void VideoRenderer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followSize();
}

void VideoRenderer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  followSize();
}

void VideoRenderer::dispose() {
  detach();
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->target = nullptr;
  }
  if (mailbox_->shown) gst_sample_unref(std::exchange(mailbox_->shown, nullptr));
  frame_ = QImage();
  videoSize_ = QSize();
}

void VideoRenderer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize shown = videoSize_.scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
  if (frame_.isNull() || target.isEmpty()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  for (const QRect& bar : QRegion(rect()).subtracted(target)) painter.fillRect(bar, Qt::black);
  // Converted to this size already: a plain copy into the backing store.
  painter.drawImage(target, frame_);
}

}  // namespace kelo::rtc
