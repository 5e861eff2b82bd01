/*
 * Tests codecRank, which gives a video codec capability a rank from 0 to 5, and
 * preferredCodecOrder, which sorts a list of capabilities by that rank.
 */
#include "app/core/protocol/codec_order.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

rtc::RtpCodecCapability codec(const char* mime, const char* fmtp = "") {
  // Builds a capability from a MIME type and an fmtp line; the other two fields are the same for
  // every case.
  return {QString::fromLatin1(mime), 90000, std::nullopt, QString::fromLatin1(fmtp)};
}

TEST(CodecOrder, RankOfEachCodec) {
  struct Case {
    rtc::RtpCodecCapability codec;
    int rank;
  };
  // The MIME type matches in any letter case and fmtp parameters in any order; H264 with
  // packetization-mode=0 or no fmtp line falls to rank 2, and every codec other than H264, VP8 and
  // VP9 shares rank 5.
  const Case cases[] = {
      {codec("video/H264", "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"), 0},
      {codec("VIDEO/h264", "profile-level-id=42e01f;packetization-mode=1"), 0},
      {codec("video/H264", "packetization-mode=1;profile-level-id=640c1f"), 1},
      {codec("video/H264", "packetization-mode=0;profile-level-id=42e01f"), 2},
      {codec("video/H264"), 2},
      {codec("video/VP8"), 3},
      {codec("video/vp9", "profile-id=0"), 4},
      {codec("video/AV1"), 5},
      {codec("video/rtx", "apt=102"), 5},
      {codec("video/red"), 5},
      {codec("video/ulpfec"), 5},
      {codec("audio/opus"), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.codec.mimeType + QLatin1Char(' ') + c.codec.sdpFmtpLine).toStdString());
    EXPECT_EQ(codecRank(c.codec), c.rank);
  }
}

TEST(CodecOrder, SortsByRankAndKeepsTheStacksOrderWithinARank) {
  const QList<rtc::RtpCodecCapability> in{
      codec("video/VP9"),
      codec("video/rtx", "apt=96"),
      codec("video/VP8"),
      codec("video/H264", "packetization-mode=0"),
      codec("video/H264", "packetization-mode=1;profile-level-id=640c1f"),
      codec("video/AV1"),
      codec("video/H264", "packetization-mode=1;profile-level-id=42e01f"),
      codec("video/rtx", "apt=102"),
      codec("video/H264", "packetization-mode=1;profile-level-id=4d001f"),
  };
  // The sort is stable: in[4] and in[8] share rank 1 and keep their input order, as do in[1],
  // in[5] and in[7] at rank 5.
  const QList<rtc::RtpCodecCapability> expected{
      in[6], in[4], in[8], in[3], in[2], in[0], in[1], in[5], in[7],
  };
  EXPECT_EQ(preferredCodecOrder(in), expected);
  EXPECT_TRUE(preferredCodecOrder({}).isEmpty());
}

}  // namespace
}  // namespace kelo
