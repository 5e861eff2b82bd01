/*
 * Groups tracks under a fixed id, with filtering by kind and a dispose that only lets go of the
 * stream's references.
 */
#include "rtc/media_stream.h"

namespace kelo::rtc {

MediaStream::MediaStream(QString id) : id_(std::move(id)) {}

QList<std::shared_ptr<MediaStreamTrack>> MediaStream::getVideoTracks() const {
  QList<std::shared_ptr<MediaStreamTrack>> out;
  for (const auto& t : tracks_)
    if (t->kind() == QLatin1String("video")) out << t;
  return out;
}

QList<std::shared_ptr<MediaStreamTrack>> MediaStream::getAudioTracks() const {
  QList<std::shared_ptr<MediaStreamTrack>> out;
  for (const auto& t : tracks_)
    if (t->kind() == QLatin1String("audio")) out << t;
  return out;
}

void MediaStream::addTrack(std::shared_ptr<MediaStreamTrack> track) {
  // Null tracks are ignored, and a track already held, compared by pointer, is not added twice.
  if (track && !tracks_.contains(track)) tracks_ << std::move(track);
}

QCoro::Task<> MediaStream::dispose() {
  // Clearing only drops this stream's references; tracks held elsewhere keep running.
  tracks_.clear();
  co_return;
}

}  // namespace kelo::rtc
