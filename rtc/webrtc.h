#pragma once

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace kelo::rtc {

// Process-wide start of the WebRTC stack. The options ("zeroPlayoutDelay",
// "enableWARP", …) are recorded as given and change nothing: every
// connection already plays media without an added jitter-buffer delay, and
// webrtcbin has no WARP to enable.
class WebRTC {
 public:
  static QCoro::Task<> initialize(QVariantMap options);
  static bool initialized();
  static const QVariantMap& options();
  // The echo probe the microphone's echo canceller listens to: the one in the
  // audio playback when there is one, otherwise an idle one.
  static QString echoProbeName();
};

}  // namespace kelo::rtc
