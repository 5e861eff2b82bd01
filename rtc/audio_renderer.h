#pragma once

#include <memory>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"

namespace kelo::rtc {

// Plays the audio tracks of a stream. Remote audio plays through the sink that
// KELO_AUDIO_SINK names (default autoaudiosink) while a renderer holds it.
class AudioRenderer : public QObject {
  Q_OBJECT
 public:
  explicit AudioRenderer(QObject* parent = nullptr);
  ~AudioRenderer() override;

  QCoro::Task<> initialize();
  std::shared_ptr<MediaStream> srcObject() const { return stream_; }
  void setSrcObject(std::shared_ptr<MediaStream> stream);
  void dispose();
  // Audio buffers played since the stream was set.
  qint64 buffersPlayed() const;

 private:
  void detach();

  std::shared_ptr<MediaStream> stream_;
  struct Playback;
  std::unique_ptr<Playback> playback_;
};

}  // namespace kelo::rtc
