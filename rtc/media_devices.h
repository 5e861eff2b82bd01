#pragma once

#include <memory>

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"
#include "rtc/types.h"

namespace kelo::rtc {

// Local capture: the X11 monitors as display sources, and the microphone.
class MediaDevices {
 public:
  // The monitors of the X display (XRandR), in XRandR's order, for the type "screen".
  static QCoro::Task<QList<DesktopCapturerSource>> getDesktopSources(QStringList types);
  // {"video": true | {"deviceId": {"exact": id}, "mandatory": {"frameRate": fps}}, "audio": false}
  static QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(QVariantMap constraints);
  // {"audio": true | {"echoCancellation", "noiseSuppression", "autoGainControl"}, "video": false}.
  // KELO_AUDIO_SOURCE names another source element (e.g. "audiotestsrc is-live=true").
  static QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(QVariantMap constraints);
};

}  // namespace kelo::rtc
