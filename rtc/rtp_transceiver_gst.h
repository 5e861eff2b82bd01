#pragma once

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "rtc/gst_ref.h"
#include "rtc/rtp_sender_gst.h"
#include "rtc/rtp_transceiver.h"

namespace kelo::rtc {

// A transceiver of webrtcbin, with our sender when we send on it.
class RtpTransceiverGst : public RtpTransceiver {
 public:
  RtpTransceiverGst(GstWebRTCRTPTransceiver* transceiver, std::shared_ptr<RtpSenderGst> sender);

  QString mid() const override;
  QString kind() const override;
  std::shared_ptr<RtpSender> sender() const override { return sender_; }
  QCoro::Task<> setCodecPreferences(QList<RtpCodecCapability> codecs) override;

 private:
  GstRef<GstWebRTCRTPTransceiver> transceiver_;
  std::shared_ptr<RtpSenderGst> sender_;
};

}  // namespace kelo::rtc
