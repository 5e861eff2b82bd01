#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "base/json.h"
#include "rtc/peer_connection.h"
#include "rtc/types.h"

namespace kelo {

// What the host and the viewer share about a peer connection: the
// configuration both create it with, the host's three data channels with their
// options, and how a local ICE candidate travels through signalling.
class PeerSetup {
 public:
  PeerSetup() = delete;

  // Labels of the session's data channels.
  static constexpr const char* kMove = "mv";     // pointer moves: unordered, never retransmitted
  static constexpr const char* kControl = "ctl"; // control messages: ordered, reliable
  static constexpr const char* kFile = "file";   // file bytes: ordered, reliable

  struct Channel {
    QString label;
    rtc::DataChannelInit init;
  };
  // The channels the host opens, in the order it opens them. All are announced
  // in-band with the sub-protocol "sctp".
  static const QList<Channel>& channels();

  // The STUN servers, one "stun:" URL each. KELO_STUN_URLS replaces the
  // defaults (URLs separated by blanks or commas; set but empty: none, as in
  // tests); otherwise a public server on port 3478 and one on port 19302.
  static QStringList stunUrls();
  // {"iceServers": [{"urls": url}, …], "sdpSemantics": "unified-plan",
  //  "bundlePolicy": "max-bundle", "rtcpMuxPolicy": "require"}; no TURN server.
  static QVariantMap configuration();

  // The "signal" message that carries a local candidate to the peer of sid;
  // nothing for the end-of-candidates event (no candidate text).
  static std::optional<Json> candidateSignal(const QString& sid, const rtc::IceCandidate& candidate);

  // Renegotiation for a track added during a session (a microphone): adds it,
  // makes a new offer and sets it locally as it is, without start bit rates;
  // the offer then goes to the peer on the control channel. Fails with
  // rtc::RtcError, also when the connection closes meanwhile.
  static QCoro::Task<rtc::SessionDescription> offerWithTrack(rtc::PeerConnection* connection,
                                                             std::shared_ptr<rtc::MediaStreamTrack> track,
                                                             std::shared_ptr<rtc::MediaStream> stream);
};

}  // namespace kelo
