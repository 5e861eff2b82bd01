/*
 * Ranks video codec capabilities by MIME type and fmtp parameters, then sorts a list by that rank
 * with a stable sort, so codecs of equal rank keep their incoming order.
 */
#include "app/core/protocol/codec_order.h"

#include <algorithm>

namespace kelo {

int codecRank(const rtc::RtpCodecCapability& codec) {
  const QString mime = codec.mimeType.toLower();
  const QString& fmtp = codec.sdpFmtpLine;
  if (mime == QLatin1String("video/h264")) {
    const bool mode1 = fmtp.contains(QLatin1String("packetization-mode=1"));
    // Both substrings must appear; a mode-1 line without 42e01f falls to rank 1.
    if (mode1 && fmtp.contains(QLatin1String("42e01f"))) return 0;
    return mode1 ? 1 : 2;
  }
  if (mime == QLatin1String("video/vp8")) return 3;
  if (mime == QLatin1String("video/vp9")) return 4;
  return 5;
}

QList<rtc::RtpCodecCapability> preferredCodecOrder(QList<rtc::RtpCodecCapability> codecs) {
  std::stable_sort(codecs.begin(), codecs.end(),
                   [](const auto& a, const auto& b) { return codecRank(a) < codecRank(b); });
  return codecs;
}

}  // namespace kelo
