/*
 * Tests fastStartSdp, which adds start and minimum bitrate parameters to the fmtp lines of video
 * codecs in SDP text, using a table of inputs and expected outputs. Each case is also run a second
 * time on its own output, which must not change it again.
 */
#include "app/core/protocol/fast_start_sdp.h"

#include <QStringList>
#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

namespace kelo {
namespace {


// Joins the lines with CRLF and ends the text with one, as SDP does.
QString sdp(std::initializer_list<const char*> lines) {
  QStringList out;
  for (const char* l : lines) out << QString::fromUtf8(l);
  return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

TEST(FastStartSdp, AppendsStartBitratesToVideoCodecLinesOnly) {
  struct Case {
    const char* name;
    QString in;
    QString expected;
  };
  // In the first case VP8 has no fmtp line, so nothing is added for it, and the rtx line keeps its
  // apt parameter unchanged.
  const Case cases[] = {
      {"VP8 without fmtp, VP9 and H264 with fmtp, rtx: only VP9 and H264 gain",
       sdp({"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96 98 102 103", "a=rtpmap:96 VP8/90000", "a=rtpmap:98 VP9/90000",
            "a=fmtp:98 profile-id=0", "a=rtpmap:102 H264/90000",
            "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
            "a=rtpmap:103 rtx/90000", "a=fmtp:103 apt=102"}),
       sdp({"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96 98 102 103", "a=rtpmap:96 VP8/90000", "a=rtpmap:98 VP9/90000",
            "a=fmtp:98 profile-id=0;x-google-start-bitrate=6000;x-google-min-bitrate=600", "a=rtpmap:102 H264/90000",
            "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"
            ";x-google-start-bitrate=6000;x-google-min-bitrate=600",
            "a=rtpmap:103 rtx/90000", "a=fmtp:103 apt=102"})},
      {"a line that already has a start bit rate stays",
       sdp({"m=video 9 RTP 96", "a=rtpmap:96 AV1/90000", "a=fmtp:96 x-google-start-bitrate=100"}),
       sdp({"m=video 9 RTP 96", "a=rtpmap:96 AV1/90000", "a=fmtp:96 x-google-start-bitrate=100"})},
      {"an audio section after a video section adds nothing",
       sdp({"m=video 9 RTP 96", "m=audio 9 RTP 111", "a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10"}),
       sdp({"m=video 9 RTP 96", "m=audio 9 RTP 111", "a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10"})},
      {"an audio fmtp line with a payload type of the video section is adjusted",
       sdp({"m=video 9 RTP 100", "a=rtpmap:100 h264/90000", "m=audio 9 RTP 100", "a=fmtp:100 minptime=10"}),
       sdp({"m=video 9 RTP 100", "a=rtpmap:100 h264/90000", "m=audio 9 RTP 100",
            "a=fmtp:100 minptime=10;x-google-start-bitrate=6000;x-google-min-bitrate=600"})},
      {"an rtpmap line without a blank is skipped",
       sdp({"m=video 9 RTP 96", "a=rtpmap:96", "a=fmtp:96 x=1"}), sdp({"m=video 9 RTP 96", "a=rtpmap:96", "a=fmtp:96 x=1"})},
      {"an fmtp line without a blank ends its payload type at the line's end",
       sdp({"m=video 9 RTP 96", "a=rtpmap:96 VP8/90000", "a=fmtp:96"}),
       sdp({"m=video 9 RTP 96", "a=rtpmap:96 VP8/90000", "a=fmtp:96;x-google-start-bitrate=6000;x-google-min-bitrate=600"})},
      {"codecs before any video section do not count",
       sdp({"a=rtpmap:96 VP8/90000", "a=fmtp:96 x=1", "m=application 9 DTLS/SCTP webrtc-datachannel"}),
       sdp({"a=rtpmap:96 VP8/90000", "a=fmtp:96 x=1", "m=application 9 DTLS/SCTP webrtc-datachannel"})},
      {"no text at all", QString(), QString()},
      {"lines without CR stay one line", QStringLiteral("m=video 9\na=rtpmap:96 VP8/90000\na=fmtp:96 x=1"),
       QStringLiteral("m=video 9\na=rtpmap:96 VP8/90000\na=fmtp:96 x=1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fastStartSdp(c.in), c.expected);
    // Because lines that already carry a start bitrate are left alone, the second pass must leave
    // the result unchanged.
    EXPECT_EQ(fastStartSdp(fastStartSdp(c.in)), c.expected) << "applied twice";
  }
}

}  // namespace
}  // namespace kelo
