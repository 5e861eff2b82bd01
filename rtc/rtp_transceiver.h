#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "rtc/rtp_sender.h"
#include "rtc/types.h"

namespace kelo::rtc {

// One media section of the connection.
class RtpTransceiver {
 public:
  virtual ~RtpTransceiver() = default;

  virtual QString mid() const = 0;
  virtual QString kind() const = 0;
  // Null for a transceiver that only receives.
  virtual std::shared_ptr<RtpSender> sender() const = 0;
  // Orders the codecs offered for this section (entries this stack cannot
  // send are skipped); takes effect at the next offer.
  virtual QCoro::Task<> setCodecPreferences(QList<RtpCodecCapability> codecs) = 0;
};

}  // namespace kelo::rtc
