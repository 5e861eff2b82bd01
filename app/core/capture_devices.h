#pragma once

#include <chrono>
#include <memory>

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"
#include "rtc/types.h"

namespace kelo {

// What the host captures: its displays and its microphone. The standard one is
// the WebRTC stack's (X11 monitors, display ids as the host program names its
// displays); tests put their own in its place.
class CaptureDevices {
 public:
  virtual ~CaptureDevices() = default;

  // The capture sources of these types ("screen"), in the stack's order.
  virtual QCoro::Task<QList<rtc::DesktopCapturerSource>> desktopSources(QStringList types) = 0;
  // {"video": true | {"deviceId": {"exact": id}, "mandatory": {"frameRate": fps}}, "audio": false}
  virtual QCoro::Task<std::shared_ptr<rtc::MediaStream>> displayMedia(QVariantMap constraints) = 0;
  // {"audio": {"echoCancellation", "noiseSuppression", "autoGainControl"}, "video": false}
  virtual QCoro::Task<std::shared_ptr<rtc::MediaStream>> userMedia(QVariantMap constraints) = 0;

  static std::shared_ptr<CaptureDevices> standard();
};

// Stops every track of the stream, one after another, then drops the stream's
// hold on them.
QCoro::Task<> stopStream(std::shared_ptr<rtc::MediaStream> stream);

// Waits for a capture at most `limit`; past it, throws rtc::RtcError. A
// capture that starts after its caller gave up is stopped at once, so that no
// capture runs without an owner.
QCoro::Task<std::shared_ptr<rtc::MediaStream>> captureWithin(QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture,
                                                             std::chrono::milliseconds limit);

}  // namespace kelo
