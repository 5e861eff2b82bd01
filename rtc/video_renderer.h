#pragma once

#include <memory>

#include <QImage>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"

namespace kelo::rtc {

// Shows the first video track of a stream, fitted whole and centred.
// Each decoded frame is converted once, on the decoder's thread, straight to
// the size it takes on the screen (its own size while the widget is hidden),
// so painting it is a plain copy. Frames reach the widget on the main thread;
// only the newest one is kept.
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

  // The video's own size.
  int videoWidth() const { return videoSize_.width(); }
  int videoHeight() const { return videoSize_.height(); }
  // The newest frame as shown: at the size it takes on the screen, in
  // device pixels, or at the video's own size while the widget is hidden.
  QImage currentFrame() const { return frame_; }
  qint64 framesRendered() const { return frames_; }

 Q_SIGNALS:
  void frameRendered();
  void videoSizeChanged(int width, int height);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void detach();
  void deliver();
  // Tells the decoder's side the size frames are shown at, and converts the
  // frame on screen again when that size changed (a still video sends no
  // new one).
  void followSize();

  std::shared_ptr<MediaStream> stream_;
  std::shared_ptr<MediaStreamTrack> track_;
  int token_ = 0;
  QImage frame_;
  QSize videoSize_;
  qint64 frames_ = 0;
  // Shared with the decoder's thread: the newest frame not yet shown.
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace kelo::rtc
