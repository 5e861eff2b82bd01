/*
 * Provides fake tracks, senders, transceivers and peer connections, plus a factory that hands them
 * out. Each operation records its input in public lists and throws RtcError once the connection is
 * closed; the failure flags are one-shot. When a joined offerer sets the remote answer,
 * connectToPeer runs on a later turn. It mirrors the channels not yet delivered onto the other
 * side and steps both sides to connecting and then connected. It opens the channel pairs unless
 * they are held, and sends each side's undelivered tracks to the other as remote FakeTracks.
 * close() closes the far mirrors, marks the peer disconnected and unlinks both sides.
 */
#include "tests/support/fake_peer_connection.h"

#include <algorithm>
#include <utility>

#include <QTimer>

#include "rtc/media_stream.h"

namespace kelo::test {

FakeTrack::FakeTrack(QString kind, QString id, QVariantMap settings, bool remote)
    : kind_(std::move(kind)), id_(std::move(id)), settings_(std::move(settings)), remote_(remote) {}

QCoro::Task<> FakeTrack::stop() {
  // Repeated stops emit endedChanged only once.
  if (!ended_) {
    ended_ = true;
    Q_EMIT endedChanged();
  }
  co_return;
}

FakeRtpSender::FakeRtpSender(std::shared_ptr<rtc::MediaStreamTrack> track) : track_(std::move(track)) {
  // Starts with one default encoding, so a caller editing getParameters() has an entry to change.
  parameters_.encodings = {rtc::RtpEncodingParameters{}};
}

QCoro::Task<> FakeRtpSender::replaceTrack(std::shared_ptr<rtc::MediaStreamTrack> track) {
  // Kinds are compared only when both tracks are non-null; a null track is accepted and recorded.
  if (track && track_ && track->kind() != track_->kind()) throw rtc::RtcError("replaceTrack: a track of another kind");
  replacedWith << track;
  track_ = std::move(track);
  co_return;
}

QCoro::Task<> FakeRtpSender::setParameters(rtc::RtpParameters parameters) {
  parameterHistory << parameters;
  parameters_ = std::move(parameters);
  co_return;
}

FakeRtpTransceiver::FakeRtpTransceiver(QString mid, QString kind, std::shared_ptr<rtc::RtpSender> sender)
    : mid_(std::move(mid)), kind_(std::move(kind)), sender_(std::move(sender)) {}

QCoro::Task<> FakeRtpTransceiver::setCodecPreferences(QList<rtc::RtpCodecCapability> codecs) {
  codecPreferences = std::move(codecs);
  co_return;
}

FakePeerConnection::FakePeerConnection(QVariantMap configuration)
    : offerSdp(sampleSdp(QStringLiteral("offerer"))),
      answerSdp(sampleSdp(QStringLiteral("answerer"))),
      configuration_(std::move(configuration)) {}

FakePeerConnection::~FakePeerConnection() = default;

// The origin fills the s= line, so the offer and the answer text differ only there.
QString FakePeerConnection::sampleSdp(const QString& origin) {
  return QStringLiteral(
             "v=0\r\no=- 1 0 IN IP4 127.0.0.1\r\ns=%1\r\nt=0 0\r\na=group:BUNDLE video0 application1\r\n"
             "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:video0\r\n"
             "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=42e01f\r\n"
             "a=rtpmap:97 VP8/90000\r\n"
             "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:application1\r\n")
      .arg(origin);
}

QCoro::Task<rtc::SessionDescription> FakePeerConnection::createOffer() {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  // Cleared before throwing, so only the next call fails.
  if (failCreateOffer) {
    failCreateOffer = false;
    throw rtc::RtcError("createOffer failed");
  }
  ++offersCreated;
  co_return rtc::SessionDescription{QStringLiteral("offer"), offerSdp};
}

QCoro::Task<rtc::SessionDescription> FakePeerConnection::createAnswer() {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  // Needs a remote offer, set earlier through setRemoteDescription.
  if (!remote_ || remote_->type != QLatin1String("offer")) throw rtc::RtcError("no remote offer to answer");
  co_return rtc::SessionDescription{QStringLiteral("answer"), answerSdp};
}

QCoro::Task<> FakePeerConnection::setLocalDescription(rtc::SessionDescription description) {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  if (failSetLocal) {
    failSetLocal = false;
    throw rtc::RtcError("setLocalDescription failed");
  }
  localHistory << description;
  local_ = std::move(description);
  co_return;
}

QCoro::Task<> FakePeerConnection::setRemoteDescription(rtc::SessionDescription description) {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  if (failSetRemote) {
    failSetRemote = false;
    throw rtc::RtcError("the session description does not parse");
  }
  remoteHistory << description;
  const bool answer = description.type == QLatin1String("answer");
  remote_ = std::move(description);
  // Only an answer starts the connection, so it is the offerer that drives connectToPeer. It runs
  // on a later turn, after this coroutine has finished, and the QPointer guards against the
  // connection being destroyed first.
  if (answer && peer_) {
    QPointer<FakePeerConnection> self(this);
    QTimer::singleShot(0, [self] {
      if (self && !self->closed_) self->connectToPeer();
    });
  }
  co_return;
}

QCoro::Task<> FakePeerConnection::addIceCandidate(rtc::IceCandidate candidate) {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  // Candidates are refused until a remote description exists.
  if (!remote_) throw rtc::RtcError("a candidate before the remote description");
  addedCandidates << std::move(candidate);
  co_return;
}

QCoro::Task<std::shared_ptr<rtc::DataChannel>> FakePeerConnection::createDataChannel(QString label,
                                                                                       rtc::DataChannelInit init) {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  auto channel = std::make_shared<FakeDataChannel>(std::move(label), std::move(init));
  channels << channel;
  co_return channel;
}

QCoro::Task<std::shared_ptr<rtc::RtpSender>> FakePeerConnection::addTrack(std::shared_ptr<rtc::MediaStreamTrack> track,
                                                                          std::shared_ptr<rtc::MediaStream>) {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  // The same track pointer cannot be added twice.
  for (const auto& s : senders)
    if (s->track() == track) throw rtc::RtcError("addTrack: the track is already sent");
  auto sender = std::make_shared<FakeRtpSender>(track);
  senders << sender;
  // The mid is the transceiver's index as text, so the first is "0"; its kind is the track's.
  transceivers << std::make_shared<FakeRtpTransceiver>(QString::number(transceivers.size()), track->kind(), sender);
  co_return sender;
}

QCoro::Task<QList<std::shared_ptr<rtc::RtpTransceiver>>> FakePeerConnection::getTransceivers() {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  QList<std::shared_ptr<rtc::RtpTransceiver>> out;
  for (const auto& t : transceivers) out << t;
  co_return out;
}

QCoro::Task<QList<rtc::StatsReport>> FakePeerConnection::getStats() {
  if (closed_) throw rtc::RtcError("the peer connection is closed");
  // A copy by name: g++ 12 moves a member named in co_return, which would
  // empty the list for the next call.
  const QList<rtc::StatsReport> reports = stats;
  co_return reports;
}

QCoro::Task<> FakePeerConnection::close() {
  if (closed_) co_return;
  closed_ = true;
  state_ = rtc::PeerConnectionState::closed;
  for (const auto& c : channels) {
    // The other end learns that its channel closed, as over a network.
    FakeDataChannel* far = nullptr;
    if (peer_) {
      // The mirror is the far side's first channel with the same label.
      const auto mirror = peer_->channel(c->label());
      if (mirror) far = mirror.get();
    }
    // The local channel closes silently, while the far mirror emits stateChanged, as a network
    // close would show it.
    c->release();
    if (far) far->setState(rtc::DataChannelState::closed);
  }
  if (peer_) {
    // Ignored if the peer is already closed, because setConnectionState skips closed connections.
    peer_->setConnectionState(rtc::PeerConnectionState::disconnected);
    peer_->peer_ = nullptr;
    peer_ = nullptr;
  }
  co_return;
}

void FakePeerConnection::setConnectionState(rtc::PeerConnectionState state) {
  // Skips closed connections and unchanged states, so listeners never see the same state twice in
  // a row.
  if (closed_ || state == state_) return;
  state_ = state;
  Q_EMIT connectionStateChanged(state);
}

void FakePeerConnection::emitDataChannel(std::shared_ptr<FakeDataChannel> channel) {
  // Received channels join channels, so channel(label) and openChannels() reach them too.
  channels << channel;
  Q_EMIT dataChannel(std::move(channel));
}

void FakePeerConnection::emitTrack(std::shared_ptr<rtc::MediaStreamTrack> track, const QString& streamId) {
  auto stream = std::make_shared<rtc::MediaStream>(streamId);
  stream->addTrack(track);
  Q_EMIT this->track(rtc::TrackEvent{std::move(track), {stream}});
}

std::shared_ptr<FakeDataChannel> FakePeerConnection::channel(const QString& label) const {
  for (const auto& c : channels)
    if (c->label() == label) return c;
  return nullptr;
}

void FakePeerConnection::openChannels() {
  for (const auto& c : channels) c->setState(rtc::DataChannelState::open);
}

void FakePeerConnection::openHeldChannels() {
  // held_ is emptied first, so each pair is opened once; pairs from later negotiations wait
  // separately.
  for (auto& [mine, mirror] : std::exchange(held_, {})) {
    mine->setState(rtc::DataChannelState::open);
    mirror->setState(rtc::DataChannelState::open);
  }
}

void FakePeerConnection::connectToPeer() {
  FakePeerConnection* other = peer_;
  if (!other || other->closed_) return;
  // The offerer's new channels appear on the answerer, joined and then open.
  QList<std::pair<std::shared_ptr<FakeDataChannel>, std::shared_ptr<FakeDataChannel>>> joined;
  // channelsDelivered_ counts channels already mirrored. If two were delivered and a third was
  // created since, the next answer mirrors only index 2.
  for (; channelsDelivered_ < channels.size(); ++channelsDelivered_) {
    const auto& mine = channels[channelsDelivered_];
    auto mirror = std::make_shared<FakeDataChannel>(mine->label(), mine->init());
    FakeDataChannel::join(*mine, *mirror);
    other->emitDataChannel(mirror);
    joined << std::make_pair(mine, mirror);
  }
  // Listeners see this side go connecting, then the other, then this side connected, then the
  // other. A side already connected passes through connecting again.
  setConnectionState(rtc::PeerConnectionState::connecting);
  other->setConnectionState(rtc::PeerConnectionState::connecting);
  setConnectionState(rtc::PeerConnectionState::connected);
  other->setConnectionState(rtc::PeerConnectionState::connected);
  if (openChannelsInReverse) std::reverse(joined.begin(), joined.end());
  held_ << joined;
  // Held pairs are joined but stay connecting on both sides, so sends on them are refused until
  // openHeldChannels().
  if (!holdChannels) openHeldChannels();
  // Tracks both sides added before this negotiation reach the other side.
  auto deliverTracks = [](FakePeerConnection& from, FakePeerConnection& to) {
    // tracksDelivered_ is kept per side. A sender whose track was replaced by null is skipped but
    // still counted, so it is never delivered later.
    for (; from.tracksDelivered_ < from.senders.size(); ++from.tracksDelivered_) {
      const auto& sent = from.senders[from.tracksDelivered_]->track();
      if (!sent) continue;
      to.emitTrack(std::make_shared<FakeTrack>(sent->kind(), sent->id(), sent->getSettings(), true));
    }
  };
  deliverTracks(*this, *other);
  deliverTracks(*other, *this);
}

FakePeerFactory::FakePeerFactory() {
  // The lambda captures this, and the destructor clears the factory so that no later create()
  // reaches a destroyed object.
  rtc::PeerConnection::setFactory([this](const QVariantMap& configuration) -> std::unique_ptr<rtc::PeerConnection> {
    auto pc = std::make_unique<FakePeerConnection>(configuration);
    if (joinPairs) {
      // Searches newest first for an open, unjoined connection. After A and B are joined, C finds
      // none and stays alone; D is then joined to C.
      for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (*it && !(*it)->peer_ && !(*it)->closed_) {
          join(**it, *pc);
          break;
        }
      }
    }
    // The caller owns the connection; the QPointer turns null when the caller destroys it.
    made << QPointer<FakePeerConnection>(pc.get());
    return pc;
  });
}

FakePeerFactory::~FakePeerFactory() { rtc::PeerConnection::setFactory({}); }

void FakePeerFactory::join(FakePeerConnection& a, FakePeerConnection& b) {
  a.peer_ = &b;
  b.peer_ = &a;
}

}  // namespace kelo::test
