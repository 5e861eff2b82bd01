#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "rtc/media_stream_track.h"
#include "rtc/types.h"

namespace kelo::rtc {

// Sends one local track to the peer. Parameters apply to the running encoder
// at once, without renegotiation.
class RtpSender {
 public:
  virtual ~RtpSender() = default;

  // The codecs this stack can send for "audio" or "video", preferred first.
  static RtpCapabilities getCapabilities(const QString& kind);

  virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
  // Switches the source without renegotiation; the track must be of the same kind.
  virtual QCoro::Task<> replaceTrack(std::shared_ptr<MediaStreamTrack> track) = 0;
  virtual RtpParameters getParameters() const = 0;
  virtual QCoro::Task<> setParameters(RtpParameters parameters) = 0;
  // The negotiated codec ("video/H264"), empty before negotiation.
  virtual QString codecMimeType() const = 0;
};

}  // namespace kelo::rtc
