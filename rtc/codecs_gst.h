#pragma once

#include <gst/gst.h>

#include <QString>

#include "rtc/types.h"

namespace kelo::rtc::codecs {

// The RTP payload type this stack uses for a codec it can send.
int payloadType(const RtpCodecCapability& codec);
// "application/x-rtp" caps of one codec, with its fmtp parameters and feedback.
GstStructure* rtpStructure(const QString& kind, const RtpCodecCapability& codec);
// Codec-preference caps for a transceiver: the given codecs this stack can send, in order.
GstCaps* preferenceCaps(const QString& kind, const QList<RtpCodecCapability>& codecs);
// The sending branch for an encoding name ("H264", "VP8", "OPUS"): raw input
// (I420 for video) to RTP, as a bin description with an appsrc named "src",
// the encoder "enc" and the payloader "pay".
QString sendBranch(const QString& kind, const QString& encodingName, int payloadType, int bitrate);
// The receiving branch from RTP to raw frames (video as the decoder gives it),
// ending in an appsink named "sink".
QString receiveBranch(const QString& encodingName);
// Sets the encoder's target bit rate (bit/s) while it runs.
void setEncoderBitrate(GstElement* encoder, const QString& encodingName, int bitrate);
// What the encoder may give up when the bit rate cannot carry the picture:
// "maintain-framerate" lowers the resolution, "maintain-resolution" drops
// frames, "balanced" may do both. VP8 (libvpx) does this inside its rate
// control; x264 has neither and lowers the quality instead.
void setEncoderDegradation(GstElement* encoder, const QString& encodingName, const QString& preference);

}  // namespace kelo::rtc::codecs
