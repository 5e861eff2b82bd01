#pragma once

#include <QString>

namespace kelo {

// The SDP of a session's first offer and answer with start and minimum bit
// rates for every video codec payload (H264, VP8, VP9, AV1) that has an fmtp
// line: ";x-google-start-bitrate=6000;x-google-min-bitrate=600" (kbit/s) is
// appended to those lines, so that the picture is sharp from the first frames
// instead of ramping up. Lines that already carry a start bit rate, and every
// other line, stay exactly as they are; applying it twice changes nothing more.
QString fastStartSdp(const QString& sdp);

}  // namespace kelo
