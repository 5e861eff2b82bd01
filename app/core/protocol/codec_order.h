#pragma once

#include <QList>

#include "rtc/types.h"

namespace kelo {

// Where a video codec stands in the host's order, lowest first: H.264 that
// hardware decodes everywhere (packetization mode 1, Constrained Baseline
// 42e01f) 0, other H.264 with packetization mode 1 1, any other H.264 2, VP8 3,
// VP9 4, everything else (AV1, retransmission, redundancy, error correction) 5.
int codecRank(const rtc::RtpCodecCapability& codec);

// The codecs sorted by rank; codecs of equal rank keep their order. Nothing is
// removed.
QList<rtc::RtpCodecCapability> preferredCodecOrder(QList<rtc::RtpCodecCapability> codecs);

}  // namespace kelo
