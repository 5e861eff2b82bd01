#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream_track.h"

namespace kelo::rtc {

// A group of tracks that play together (the screen, a microphone, what a peer sends).
class MediaStream {
 public:
  explicit MediaStream(QString id);
  MediaStream(const MediaStream&) = delete;
  MediaStream& operator=(const MediaStream&) = delete;

  QString id() const { return id_; }
  QList<std::shared_ptr<MediaStreamTrack>> getTracks() const { return tracks_; }
  QList<std::shared_ptr<MediaStreamTrack>> getVideoTracks() const;
  QList<std::shared_ptr<MediaStreamTrack>> getAudioTracks() const;
  void addTrack(std::shared_ptr<MediaStreamTrack> track);
  // Drops the stream's hold on its tracks (after their owner stopped them).
  QCoro::Task<> dispose();

 private:
  QString id_;
  QList<std::shared_ptr<MediaStreamTrack>> tracks_;
};

}  // namespace kelo::rtc
