#pragma once

#include <memory>

#include <QString>

#include "rtc/media_stream.h"

namespace kelo::rtc {

// A local video track encoded, packetised, unpacked and decoded in one
// pipeline, with no peer connection between: the reference against which the
// benchmark measures what WebRTC adds. Uses the same encoder settings as a sender.
class EncodeLoop {
 public:
  virtual ~EncodeLoop() = default;
  // encodingName "H264" or "VP8"; bitrate in bit/s.
  static std::unique_ptr<EncodeLoop> create(std::shared_ptr<MediaStreamTrack> track, const QString& encodingName,
                                            int bitrate);
  // The decoded video, as a stream a renderer can show.
  virtual std::shared_ptr<MediaStream> output() const = 0;
};

}  // namespace kelo::rtc
