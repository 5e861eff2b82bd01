#pragma once

#include <optional>
#include <stdexcept>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// Plain values exchanged with the WebRTC stack, named as the W3C API names them.
namespace kelo::rtc {

// A failure of the WebRTC stack (a description it rejects, a closed
// connection, a capture that does not start…), so that callers can tell it
// from other errors. Every awaited operation of this layer fails with it.
class RtcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// RTCPeerConnectionState. `initial` is the W3C "new" (a C++ keyword).
enum class PeerConnectionState { initial, connecting, connected, disconnected, failed, closed };
// RTCDataChannelState.
enum class DataChannelState { connecting, open, closing, closed };

// The W3C names: "new", "connecting", "open", …
QString toString(PeerConnectionState state);
QString toString(DataChannelState state);

struct SessionDescription {
  QString type;  // "offer" or "answer"
  QString sdp;
};

// A local or remote ICE candidate. A local event without candidate text marks
// the end of gathering.
struct IceCandidate {
  std::optional<QString> candidate;
  std::optional<QString> sdpMid;
  std::optional<int> sdpMLineIndex;
};

struct DataChannelInit {
  bool ordered = true;
  std::optional<int> maxRetransmits;
  std::optional<int> maxPacketLifeTime;
  QString protocol;
  bool negotiated = false;
  std::optional<int> id;
};

struct RtpCodecCapability {
  QString mimeType;  // "video/H264"
  int clockRate = 0;
  std::optional<int> channels;
  QString sdpFmtpLine;  // empty when the codec has no fmtp line
  bool operator==(const RtpCodecCapability&) const = default;
};

struct RtpCapabilities {
  QList<RtpCodecCapability> codecs;
};

struct RtpEncodingParameters {
  bool active = true;
  std::optional<int> maxBitrate;  // bit/s
  std::optional<double> maxFramerate;
  std::optional<double> scaleResolutionDownBy;
};

struct RtpParameters {
  QList<RtpEncodingParameters> encodings;
  QString degradationPreference = QStringLiteral("balanced");
};

// One statistics report: W3C type and field names ("inbound-rtp", "framesPerSecond"…);
// the timestamp is in milliseconds since the epoch.
struct StatsReport {
  QString id;
  QString type;
  double timestamp = 0;
  QVariantMap values;
};

// A display that can be captured.
struct DesktopCapturerSource {
  QString id;
  QString name;
  QString type;  // "screen"
};

}  // namespace kelo::rtc
