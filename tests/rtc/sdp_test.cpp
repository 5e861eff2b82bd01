/*
 * Checks the SDP helpers that map between m= section indexes, a=mid values and stream names, on
 * one offer with video, audio and data sections, and that bare line feeds read like CRLF.
 */
#include "rtc/sdp.h"

#include <gtest/gtest.h>

namespace kelo::rtc::sdp {
namespace {

// Two media sections and a data section, as a peer writes them: the video
// names its stream on an a=msid line, the audio only on its a=ssrc line.
const QString kOffer = QStringLiteral(
    "v=0\r\n"
    "o=- 1 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "a=group:BUNDLE video0 audio1 application2\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "a=msid:screen-stream track-v\r\n"
    "a=mid:video0\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "a=mid:audio1\r\n"
    "a=ssrc:42 msid:voice-stream track-a\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=mid:application2\r\n");

TEST(Sdp, MidOfEachSection) {
  struct Case {
    int section;
    const char* mid;
  } cases[] = {{0, "video0"}, {1, "audio1"}, {2, "application2"}, {3, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(midOfSection(kOffer, c.section), QLatin1String(c.mid)) << c.section;
}

TEST(Sdp, SectionOfEachMid) {
  EXPECT_EQ(sectionOfMid(kOffer, QStringLiteral("video0")), 0);
  EXPECT_EQ(sectionOfMid(kOffer, QStringLiteral("audio1")), 1);
  EXPECT_EQ(sectionOfMid(kOffer, QStringLiteral("application2")), 2);
  EXPECT_EQ(sectionOfMid(kOffer, QStringLiteral("video")), -1) << "a prefix is not the mid";
  // An empty description has no sections, so any lookup gives -1.
  EXPECT_EQ(sectionOfMid(QString(), QStringLiteral("video0")), -1);
}

TEST(Sdp, StreamNamedForASection) {
  EXPECT_EQ(streamOfMid(kOffer, QStringLiteral("video0")), QStringLiteral("screen-stream"))
      << "an a=msid line before the mid counts for its section";
  // The audio's stream comes from the msid: part of its a=ssrc line.
  EXPECT_EQ(streamOfMid(kOffer, QStringLiteral("audio1")), QStringLiteral("voice-stream"));
  // The data section has neither an a=msid line nor an a=ssrc msid, so its stream is empty.
  EXPECT_EQ(streamOfMid(kOffer, QStringLiteral("application2")), QString());
  EXPECT_EQ(streamOfMid(kOffer, QStringLiteral("missing")), QString());
}

TEST(Sdp, BareLineFeedsReadAlike) {
  QString lf = kOffer;
  // Replacing every CRLF with LF must not change any lookup.
  lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(midOfSection(lf, 1), QStringLiteral("audio1"));
  EXPECT_EQ(sectionOfMid(lf, QStringLiteral("application2")), 2);
  EXPECT_EQ(streamOfMid(lf, QStringLiteral("video0")), QStringLiteral("screen-stream"));
}

}  // namespace
}  // namespace kelo::rtc::sdp
