/*
 * Adapts a webrtcbin transceiver to RtpTransceiver by reading its "mid" and "kind" properties and
 * writing "codec-preferences" as caps. When this side sends on the transceiver, the kind comes
 * from our sender; otherwise it comes from the transceiver itself.
 */
#include "rtc/rtp_transceiver_gst.h"

#include <stdexcept>

#include "rtc/codecs_gst.h"

namespace kelo::rtc {

RtpTransceiverGst::RtpTransceiverGst(GstWebRTCRTPTransceiver* transceiver, std::shared_ptr<RtpSenderGst> sender)
    : transceiver_(GstRef<GstWebRTCRTPTransceiver>::share(transceiver)), sender_(std::move(sender)) {}

QString RtpTransceiverGst::mid() const {
  gchar* mid = nullptr;
  g_object_get(transceiver_.get(), "mid", &mid, nullptr);
  // A transceiver without a mid yields an empty string. g_free accepts null.
  QString out = QString::fromUtf8(mid ? mid : "");
  g_free(mid);
  return out;
}

QString RtpTransceiverGst::kind() const {
  if (sender_) return sender_->kind();
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(transceiver_.get(), "kind", &kind, nullptr);
  if (kind == GST_WEBRTC_KIND_AUDIO) return QStringLiteral("audio");
  if (kind == GST_WEBRTC_KIND_VIDEO) return QStringLiteral("video");
  return QString();
}

QCoro::Task<> RtpTransceiverGst::setCodecPreferences(QList<RtpCodecCapability> codecs) {
  const QString k = kind();
  QList<RtpCodecCapability> list = codecs;
  // An empty list does not clear the preferences; it means every codec this stack can send for the
  // kind.
  if (list.isEmpty()) list = RtpSender::getCapabilities(k).codecs;
  GstCaps* caps = codecs::preferenceCaps(k, list);
  // The check happens before anything is set, so a list with nothing sendable leaves the previous
  // preferences in place.
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    throw RtcError("none of the preferred codecs can be sent");
  }
  g_object_set(transceiver_.get(), "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  co_return;
}

}  // namespace kelo::rtc
