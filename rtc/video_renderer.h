#pragma once

#include <memory>

#include <QImage>
#include <QMutex>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"

namespace kelo::rtc {

// Shows the first video track of a stream, fitted whole and centred.
// Decoded frames reach it on the main thread; only the newest one is kept.
class VideoRenderer : public QWidget {
  Q_OBJECT
 public:
  explicit VideoRenderer(QWidget* parent = nullptr);
  ~VideoRenderer() override;

  QCoro::Task<> initialize();
  std::shared_ptr<MediaStream> srcObject() const { return stream_; }
  // A null stream detaches the renderer.
  void setSrcObject(std::shared_ptr<MediaStream> stream);
  void dispose();

  int videoWidth() const { return frame_.width(); }
  int videoHeight() const { return frame_.height(); }
  QImage currentFrame() const { return frame_; }
  qint64 framesRendered() const { return frames_; }

 Q_SIGNALS:
  void frameRendered();
  void videoSizeChanged(int width, int height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void detach();
  void deliver();

  std::shared_ptr<MediaStream> stream_;
  std::shared_ptr<MediaStreamTrack> track_;
  int token_ = 0;
  QImage frame_;
  qint64 frames_ = 0;
  // Shared with the decoder's thread: the newest frame not yet shown.
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace kelo::rtc
