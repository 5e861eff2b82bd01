#include "rtc/codecs_gst.h"

#include <QThread>

#include "rtc/rtp_sender.h"

namespace kelo::rtc {

RtpCapabilities RtpSender::getCapabilities(const QString& kind) {
  RtpCapabilities caps;
  if (kind == QLatin1String("video")) {
    caps.codecs << RtpCodecCapability{QStringLiteral("video/H264"), 90000, std::nullopt,
                                      QStringLiteral("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f")}
                << RtpCodecCapability{QStringLiteral("video/VP8"), 90000, std::nullopt, QString()};
  } else if (kind == QLatin1String("audio")) {
    caps.codecs << RtpCodecCapability{QStringLiteral("audio/opus"), 48000, 2, QStringLiteral("minptime=10;useinbandfec=1")};
  }
  return caps;
}

namespace codecs {

namespace {
QString encodingName(const RtpCodecCapability& codec) {
  return codec.mimeType.section(QLatin1Char('/'), 1).toUpper();
}
}  // namespace

int payloadType(const RtpCodecCapability& codec) {
  const QString name = encodingName(codec);
  if (name == QLatin1String("H264")) return 102;
  if (name == QLatin1String("VP8")) return 96;
  if (name == QLatin1String("OPUS")) return 111;
  return -1;
}

GstStructure* rtpStructure(const QString& kind, const RtpCodecCapability& codec) {
  const QString name = encodingName(codec);
  GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, kind.toUtf8().constData(),
                                      "encoding-name", G_TYPE_STRING, name.toUtf8().constData(), "clock-rate",
                                      G_TYPE_INT, codec.clockRate, "payload", G_TYPE_INT, payloadType(codec), nullptr);
  if (codec.channels) {
    gst_structure_set(s, "encoding-params", G_TYPE_STRING, QByteArray::number(*codec.channels).constData(), nullptr);
  }
  for (const QString& param : codec.sdpFmtpLine.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString key = param.section(QLatin1Char('='), 0, 0).trimmed();
    const QString value = param.section(QLatin1Char('='), 1).trimmed();
    if (!key.isEmpty()) gst_structure_set(s, key.toUtf8().constData(), G_TYPE_STRING, value.toUtf8().constData(), nullptr);
  }
  if (kind == QLatin1String("video")) {
    // The receiver asks for a key frame (PLI, FIR) when it lost one.
    gst_structure_set(s, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, nullptr);
  }
  return s;
}

GstCaps* preferenceCaps(const QString& kind, const QList<RtpCodecCapability>& codecs) {
  GstCaps* caps = gst_caps_new_empty();
  const auto supported = RtpSender::getCapabilities(kind).codecs;
  QList<int> used;
  for (const auto& codec : codecs) {
    // Matched by name only: the fmtp line of a supported codec is what we send.
    for (const auto& mine : supported) {
      if (mine.mimeType.compare(codec.mimeType, Qt::CaseInsensitive) != 0) continue;
      if (used.contains(payloadType(mine))) continue;
      used << payloadType(mine);
      gst_caps_append_structure(caps, rtpStructure(kind, mine));
    }
  }
  return caps;
}

QString sendBranch(const QString& kind, const QString& name, int pt, int bitrate) {
  const QString src = QStringLiteral(
      "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=2 leaky-type=downstream ");
  if (kind == QLatin1String("audio")) {
    return src + QStringLiteral(
                     "! audioconvert ! audioresample ! opusenc name=enc frame-size=10 bitrate=%1 "
                     "! rtpopuspay name=pay pt=%2")
                     .arg(qBound(6000, bitrate, 510000))
                     .arg(pt);
  }
  // Raw I420 frames go straight into the encoder: capture converted them
  // once, and the sender scales and paces them itself.
  if (name == QLatin1String("H264")) {
    // Zero-latency tuning: no lookahead, no B-frames, and sliced threads, so
    // every thread works on the same frame and it comes out as soon as its
    // slices are done. A frame waits for its slowest slice, so there are no
    // more slices than cores that are likely free: x264's own choice (one a
    // core) made a 1080p frame take 5 ms instead of 3 on an 8-core machine
    // that also runs capture, the network and the rest.
    const int slices = qBound(1, QThread::idealThreadCount() / 2, 4);
    return src + QStringLiteral(
                     "! x264enc name=enc tune=zerolatency speed-preset=ultrafast sliced-threads=true threads=%3 "
                     "bframes=0 key-int-max=300 bitrate=%1 "
                     "! video/x-h264,profile=constrained-baseline,stream-format=byte-stream "
                     "! rtph264pay name=pay config-interval=-1 aggregate-mode=zero-latency mtu=1200 pt=%2")
                     .arg(qMax(100, bitrate / 1000))
                     .arg(pt)
                     .arg(slices);
  }
  return src + QStringLiteral(
                   "! vp8enc name=enc deadline=1 cpu-used=8 threads=4 lag-in-frames=0 end-usage=cbr "
                   "error-resilient=default keyframe-max-dist=300 target-bitrate=%1 "
                   "! rtpvp8pay name=pay mtu=1200 picture-id-mode=15-bit pt=%2")
                   .arg(bitrate)
                   .arg(pt);
}

QString receiveBranch(const QString& name) {
  // Decoded frames go to the track as the decoder made them (I420): the
  // renderer converts them once, to the size it shows them at.
  const QString videoTail = QStringLiteral("! appsink name=sink sync=false max-buffers=1 drop=true");
  if (name == QLatin1String("H264")) {
    return QStringLiteral("rtph264depay request-keyframe=true wait-for-keyframe=true ! h264parse "
                          "! avdec_h264 thread-type=slice ") +
           videoTail;
  }
  if (name == QLatin1String("VP8")) {
    return QStringLiteral("rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec threads=4 ") + videoTail;
  }
  if (name == QLatin1String("OPUS")) {
    return QStringLiteral(
        "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample "
        "! audio/x-raw,format=S16LE,rate=48000,channels=2 ! appsink name=sink sync=false");
  }
  return QString();
}

void setEncoderBitrate(GstElement* encoder, const QString& name, int bitrate) {
  if (name == QLatin1String("H264")) {
    g_object_set(encoder, "bitrate", guint(qMax(100, bitrate / 1000)), nullptr);
  } else if (name == QLatin1String("VP8")) {
    g_object_set(encoder, "target-bitrate", gint(bitrate), nullptr);
  } else if (name == QLatin1String("OPUS")) {
    g_object_set(encoder, "bitrate", gint(qBound(6000, bitrate, 510000)), nullptr);
  }
}

void setEncoderDegradation(GstElement* encoder, const QString& name, const QString& preference) {
  if (name != QLatin1String("VP8")) return;
  // The rate buffer's fill (percent) below which libvpx drops a frame.
  constexpr gint kDropBelow = 30;
  const bool keepRate = preference == QLatin1String("maintain-framerate");
  const bool keepSize = preference == QLatin1String("maintain-resolution");
  g_object_set(encoder, "dropframe-threshold", keepRate ? 0 : kDropBelow, "resize-allowed", gboolean(!keepSize),
               nullptr);
}

}  // namespace codecs
}  // namespace kelo::rtc
