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

// A session's capture as a shared object: the displays and the microphone. The
// standard one is this machine's (rtc::CaptureSources::system()); tests put
// their own in its place. The viewer session takes its microphone from here;
// the host session takes rtc::CaptureSources directly.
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

// What a session asks of the microphone: echo cancellation, noise
// suppression and automatic gain, no video.
QVariantMap microphoneConstraints();

// Stops every track of the stream, one after another, then drops the stream's
// hold on them.
QCoro::Task<> stopStream(std::shared_ptr<rtc::MediaStream> stream);

// Waits for a capture at most `limit`; past it, throws rtc::RtcError. A
// capture that starts after its caller gave up is stopped at once, so that no
// capture runs without an owner.
QCoro::Task<std::shared_ptr<rtc::MediaStream>> captureWithin(QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture,
                                                             std::chrono::milliseconds limit);

}  // namespace kelo
