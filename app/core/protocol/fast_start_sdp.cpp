/*
 * Splits the SDP at CRLF and makes two passes over the lines. The first collects the payload types
 * of rtpmap lines inside m=video sections whose codec name begins with H264, VP8, VP9 or AV1. The
 * second appends the bit-rate hints to every fmtp line of those payload types, in whatever section
 * it stands. Joining with CRLF again leaves every untouched line as it was.
 */
#include "app/core/protocol/fast_start_sdp.h"

#include <QSet>
#include <QStringList>

namespace kelo {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QString kRtpmap = QStringLiteral("a=rtpmap:");
const QString kFmtp = QStringLiteral("a=fmtp:");
const QString kStartBitrate = QStringLiteral("x-google-start-bitrate");
const QString kHints = QStringLiteral(";x-google-start-bitrate=6000;x-google-min-bitrate=600");

bool isVideoCodec(const QString& codec) {
  for (const char* name : {"H264", "VP8", "VP9", "AV1"})
    if (codec.startsWith(QLatin1String(name))) return true;
  return false;
}
}  // namespace

QString fastStartSdp(const QString& sdp) {
  QStringList lines = sdp.split(kCrLf);

  // Payload types of the video sections' codecs.
  QSet<QString> video;
  bool inVideo = false;
  for (const QString& line : lines) {
    // Each m= line opens a new section, and only m=video sections count, so an audio rtpmap line
    // with a matching codec text is skipped.
    if (line.startsWith(QLatin1String("m="))) inVideo = line.startsWith(QLatin1String("m=video"));
    if (!inVideo || !line.startsWith(kRtpmap)) continue;
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    if (blank < 0) continue;
    // The codec is the text after the first blank, upper-cased so that "vp8/90000" matches. The
    // payload type lies between "a=rtpmap:" and that blank: "a=rtpmap:96 VP8/90000" gives "96".
    if (isVideoCodec(line.mid(blank + 1).toUpper())) video.insert(line.mid(kRtpmap.size(), blank - kRtpmap.size()));
  }

  // Their fmtp lines, wherever they stand (only the payload type counts).
  for (QString& line : lines) {
    if (!line.startsWith(kFmtp)) continue;
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    // A fmtp line without a blank takes the whole rest of the line as its payload type.
    const QString pt = blank < 0 ? line.mid(kFmtp.size()) : line.mid(kFmtp.size(), blank - kFmtp.size());
    // Skipping lines that already name a start bit rate is what keeps a second call from adding
    // anything.
    if (video.contains(pt) && !line.contains(kStartBitrate)) line += kHints;
  }
  return lines.join(kCrLf);
}

}  // namespace kelo
