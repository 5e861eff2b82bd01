/*
 * Builds what both ends need for a connection: a fixed list of three data channels made once, the
 * STUN URL list and the configuration map built from it, the signal message for a local candidate,
 * and the add-track-then-offer step used to renegotiate mid-session.
 */
#include "app/core/session/peer_setup.h"

#include <QPointer>
#include <QRegularExpression>

#include "app/core/signalling/signal_messages.h"

namespace kelo {

namespace {
const QStringList kDefaultStun{QStringLiteral("stun:stun.cloudflare.com:3478"),
                               QStringLiteral("stun:stun.l.google.com:19302")};

// A maxRetransmits of nullopt sets no retransmission limit, which makes the channel reliable.
rtc::DataChannelInit channelInit(bool ordered, std::optional<int> maxRetransmits) {
  rtc::DataChannelInit init;
  init.ordered = ordered;
  init.maxRetransmits = maxRetransmits;
  init.protocol = QStringLiteral("sctp");
  return init;
}
}  // namespace

const QList<PeerSetup::Channel>& PeerSetup::channels() {
  // Built on first call and shared after. With "mv" unordered and allowed zero retransmits, a lost
  // move is simply superseded by the next.
  static const QList<Channel> all{
      {QLatin1String(kMove), channelInit(false, 0)},
      {QLatin1String(kControl), channelInit(true, std::nullopt)},
      {QLatin1String(kFile), channelInit(true, std::nullopt)},
  };
  return all;
}

QStringList PeerSetup::stunUrls() {
  // When the variable is set but empty, the split skips empty parts and yields no URLs, so there
  // are no ICE servers.
  if (!qEnvironmentVariableIsSet("KELO_STUN_URLS")) return kDefaultStun;
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  return qEnvironmentVariable("KELO_STUN_URLS").split(separators, Qt::SkipEmptyParts);
}

QVariantMap PeerSetup::configuration() {
  QVariantList servers;
  for (const QString& url : stunUrls()) servers << QVariantMap{{QStringLiteral("urls"), url}};
  return {{QStringLiteral("iceServers"), servers},
          {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
          {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
          {QStringLiteral("rtcpMuxPolicy"), QStringLiteral("require")}};
}

std::optional<Json> PeerSetup::candidateSignal(const QString& sid, const rtc::IceCandidate& candidate) {
  if (!candidate.candidate) return std::nullopt;
  return signal::Signal::make(sid, signal::toJson(candidate));
}

QCoro::Task<rtc::SessionDescription> PeerSetup::offerWithTrack(rtc::PeerConnection* connection,
                                                               std::shared_ptr<rtc::MediaStreamTrack> track,
                                                               std::shared_ptr<rtc::MediaStream> stream) {
  QPointer<rtc::PeerConnection> pc = connection;
  auto closed = [] { return rtc::RtcError("the peer connection is closed"); };
  // The QPointer turns null if the connection is destroyed during an await, so it is rechecked
  // after each one and the task throws RtcError instead of touching it.
  if (!pc) throw closed();
  co_await pc->addTrack(std::move(track), std::move(stream));
  if (!pc) throw closed();
  rtc::SessionDescription offer = co_await pc->createOffer();
  if (!pc) throw closed();
  co_await pc->setLocalDescription(offer);
  if (!pc) throw closed();
  co_return offer;
}

}  // namespace kelo
