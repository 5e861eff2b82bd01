#pragma once

#include <memory>

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include "rtc/media_stream_track.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender.h"
#include "rtc/rtp_transceiver.h"
#include "tests/support/fake_data_channel.h"

namespace kelo::test {

// A local track that captures nothing: kind, id and settings as given.
class FakeTrack : public rtc::MediaStreamTrack {
  Q_OBJECT
 public:
  FakeTrack(QString kind, QString id, QVariantMap settings = {}, bool remote = false);

  QString id() const override { return id_; }
  QString kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool remote() const override { return remote_; }
  bool ended() const override { return ended_; }
  QVariantMap getSettings() const override { return settings_; }
  QCoro::Task<> stop() override;

 private:
  QString kind_;
  QString id_;
  QVariantMap settings_;
  bool remote_ = false;
  bool enabled_ = true;
  bool ended_ = false;
};

// A sender that records the parameters and tracks it is given.
class FakeRtpSender : public rtc::RtpSender {
 public:
  explicit FakeRtpSender(std::shared_ptr<rtc::MediaStreamTrack> track);

  std::shared_ptr<rtc::MediaStreamTrack> track() const override { return track_; }
  QCoro::Task<> replaceTrack(std::shared_ptr<rtc::MediaStreamTrack> track) override;
  rtc::RtpParameters getParameters() const override { return parameters_; }
  QCoro::Task<> setParameters(rtc::RtpParameters parameters) override;
  QString codecMimeType() const override { return codec; }

  QString codec = QStringLiteral("video/H264");
  QList<std::shared_ptr<rtc::MediaStreamTrack>> replacedWith;
  QList<rtc::RtpParameters> parameterHistory;

 private:
  std::shared_ptr<rtc::MediaStreamTrack> track_;
  rtc::RtpParameters parameters_;
};

class FakeRtpTransceiver : public rtc::RtpTransceiver {
 public:
  FakeRtpTransceiver(QString mid, QString kind, std::shared_ptr<rtc::RtpSender> sender);

  QString mid() const override { return mid_; }
  QString kind() const override { return kind_; }
  std::shared_ptr<rtc::RtpSender> sender() const override { return sender_; }
  QCoro::Task<> setCodecPreferences(QList<rtc::RtpCodecCapability> codecs) override;

  QList<rtc::RtpCodecCapability> codecPreferences;

 private:
  QString mid_;
  QString kind_;
  std::shared_ptr<rtc::RtpSender> sender_;
};

// A peer connection without a network: it records what session code does
// with it and lets the test play the other side's events. Two fakes joined by
// FakePeerFactory::join() negotiate with each other like real peers: once the
// offerer has the answer, the answerer receives the offerer's new data
// channels (joined in memory and open) and tracks, and both become connected.
class FakePeerConnection : public rtc::PeerConnection {
  Q_OBJECT
 public:
  explicit FakePeerConnection(QVariantMap configuration);
  ~FakePeerConnection() override;

  QCoro::Task<rtc::SessionDescription> createOffer() override;
  QCoro::Task<rtc::SessionDescription> createAnswer() override;
  QCoro::Task<> setLocalDescription(rtc::SessionDescription description) override;
  QCoro::Task<> setRemoteDescription(rtc::SessionDescription description) override;
  std::optional<rtc::SessionDescription> localDescription() const override { return local_; }
  std::optional<rtc::SessionDescription> remoteDescription() const override { return remote_; }
  QCoro::Task<> addIceCandidate(rtc::IceCandidate candidate) override;
  QCoro::Task<std::shared_ptr<rtc::DataChannel>> createDataChannel(QString label, rtc::DataChannelInit init) override;
  QCoro::Task<std::shared_ptr<rtc::RtpSender>> addTrack(std::shared_ptr<rtc::MediaStreamTrack> track,
                                                        std::shared_ptr<rtc::MediaStream> stream) override;
  QCoro::Task<QList<std::shared_ptr<rtc::RtpTransceiver>>> getTransceivers() override;
  QCoro::Task<QList<rtc::StatsReport>> getStats() override;
  rtc::PeerConnectionState connectionState() const override { return state_; }
  QCoro::Task<> close() override;

  // --- what the test sees and plays ---
  const QVariantMap& configuration() const { return configuration_; }
  bool closed() const { return closed_; }
  // SDP text that createOffer()/createAnswer() return: one video section with
  // an H.264 payload and its fmtp line, and a data section.
  static QString sampleSdp(const QString& origin);
  QString offerSdp;
  QString answerSdp;
  // When set, the next operation of that name throws rtc::RtcError.
  bool failSetRemote = false;
  bool failSetLocal = false;
  bool failCreateOffer = false;
  // The channels this connection opened become open on both sides last one
  // first, as a real transport may announce them in any order.
  bool openChannelsInReverse = false;
  // The joined channels stay connecting, on both sides, until
  // openHeldChannels(): the tracks arrive first, as they may on a real
  // transport.
  bool holdChannels = false;
  void openHeldChannels();
  QList<rtc::SessionDescription> localHistory;
  QList<rtc::SessionDescription> remoteHistory;
  QList<rtc::IceCandidate> addedCandidates;
  QList<std::shared_ptr<FakeDataChannel>> channels;
  QList<std::shared_ptr<FakeRtpSender>> senders;
  QList<std::shared_ptr<FakeRtpTransceiver>> transceivers;
  QList<rtc::StatsReport> stats;
  int offersCreated = 0;

  void setConnectionState(rtc::PeerConnectionState state);
  void emitIceCandidate(const rtc::IceCandidate& candidate) { Q_EMIT iceCandidate(candidate); }
  void emitDataChannel(std::shared_ptr<FakeDataChannel> channel);
  void emitTrack(std::shared_ptr<rtc::MediaStreamTrack> track, const QString& streamId = QStringLiteral("remote"));
  // The channel of this label that session code made or received, or null.
  std::shared_ptr<FakeDataChannel> channel(const QString& label) const;
  // Opens every channel this side holds.
  void openChannels();

 private:
  friend class FakePeerFactory;
  void connectToPeer();

  QVariantMap configuration_;
  rtc::PeerConnectionState state_ = rtc::PeerConnectionState::initial;
  bool closed_ = false;
  std::optional<rtc::SessionDescription> local_;
  std::optional<rtc::SessionDescription> remote_;
  QPointer<FakePeerConnection> peer_;
  int channelsDelivered_ = 0;
  QList<std::pair<std::shared_ptr<FakeDataChannel>, std::shared_ptr<FakeDataChannel>>> held_;
  int tracksDelivered_ = 0;
};

// Puts fake connections behind rtc::PeerConnection::create() for as long as it
// lives, and keeps the ones made.
class FakePeerFactory {
 public:
  FakePeerFactory();
  ~FakePeerFactory();
  FakePeerFactory(const FakePeerFactory&) = delete;
  FakePeerFactory& operator=(const FakePeerFactory&) = delete;

  // Every connection made so far, oldest first (null once destroyed).
  QList<QPointer<FakePeerConnection>> made;
  FakePeerConnection* last() const { return made.isEmpty() ? nullptr : made.last().data(); }
  // When true, each new connection is joined to the one made just before it
  // that is not joined yet (host and viewer in one test process).
  bool joinPairs = false;
  static void join(FakePeerConnection& a, FakePeerConnection& b);
};

}  // namespace kelo::test
