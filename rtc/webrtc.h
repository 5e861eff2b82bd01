#pragma once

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
};

}  // namespace kelo::rtc
