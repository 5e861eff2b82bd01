#pragma once

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace kelo::rtc {

// Process-wide start of the WebRTC stack. The options are recorded as given
// ("zeroPlayoutDelay", "enableWARP", …) and read by the connections made later.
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
