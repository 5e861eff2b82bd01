// GStreamer first: its headers use "signals" as an identifier.
#include <gst/gst.h>
#include <gst/video/video.h>

#include "rtc/video_renderer.h"

#include <QPainter>
#include <mutex>

#include "rtc/track_gst.h"

namespace kelo::rtc {

// The newest decoded frame, handed from the decoder's thread to the widget.
struct VideoRenderer::Mailbox {
  std::mutex mutex;
  VideoRenderer* target = nullptr;
  QImage pending;
  bool posted = false;
};

namespace {
struct MappedFrame {
  GstSample* sample;
  GstMapInfo map;
};

// Wraps a BGRx sample as an image without copying; the sample lives as long as the image.
QImage imageOf(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return QImage();
  auto* frame = new MappedFrame{gst_sample_ref(sample), {}};
  if (!gst_buffer_map(buffer, &frame->map, GST_MAP_READ)) {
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
    QImage image = imageOf(sample);
    if (image.isNull()) return;
    std::lock_guard lock(mailbox->mutex);
    mailbox->pending = std::move(image);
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
}

void VideoRenderer::deliver() {
  QImage image;
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->posted = false;
    image = std::move(mailbox_->pending);
    mailbox_->pending = QImage();
  }
  if (image.isNull() || !token_) return;
  const QSize before = frame_.size();
  frame_ = std::move(image);
  ++frames_;
  if (frame_.size() != before) Q_EMIT videoSizeChanged(frame_.width(), frame_.height());
  update();
  Q_EMIT frameRendered();
}

void VideoRenderer::dispose() {
  detach();
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->target = nullptr;
  }
  frame_ = QImage();
}

void VideoRenderer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (frame_.isNull()) return;
  QSize size = frame_.size().scaled(this->size(), Qt::KeepAspectRatio);
  QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.drawImage(target, frame_);
}

}  // namespace kelo::rtc
