#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "rtc/data_channel.h"
#include "rtc/media_stream.h"
#include "rtc/rtp_sender.h"
#include "rtc/rtp_transceiver.h"
#include "rtc/types.h"

namespace kelo::rtc {

// A remote track with the streams it belongs to.
struct TrackEvent {
  std::shared_ptr<MediaStreamTrack> track;
  QList<std::shared_ptr<MediaStream>> streams;
};

// A WebRTC peer connection.
//
// States (connectionState()): initial ("new") -> connecting -> connected <->
// disconnected, any -> failed, any -> closed (by close()). Every signal is
// emitted on the main thread; after close() none is emitted any more.
// Operations that wait are coroutines that throw RtcError on failure, when
// awaited.
class PeerConnection : public QObject {
  Q_OBJECT
 public:
  // From the configuration map: "iceServers" (list of {"urls": "stun:host:port"
  // or a list of them}), "sdpSemantics" (only "unified-plan"), "bundlePolicy"
  // ("balanced", "max-compat", "max-bundle"), "rtcpMuxPolicy" (only "require").
  static std::unique_ptr<PeerConnection> create(const QVariantMap& configuration);
  // Lets tests put a fake connection behind create(); an empty function restores the real one.
  using Factory = std::function<std::unique_ptr<PeerConnection>(const QVariantMap&)>;
  static void setFactory(Factory factory);

  ~PeerConnection() override = default;

  virtual QCoro::Task<SessionDescription> createOffer() = 0;
  virtual QCoro::Task<SessionDescription> createAnswer() = 0;
  virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
  virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
  virtual std::optional<SessionDescription> localDescription() const = 0;
  virtual std::optional<SessionDescription> remoteDescription() const = 0;
  virtual QCoro::Task<> addIceCandidate(IceCandidate candidate) = 0;

  virtual QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label, DataChannelInit init) = 0;
  virtual QCoro::Task<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                           std::shared_ptr<MediaStream> stream) = 0;
  virtual QCoro::Task<QList<std::shared_ptr<RtpTransceiver>>> getTransceivers() = 0;
  virtual QCoro::Task<QList<StatsReport>> getStats() = 0;

  virtual PeerConnectionState connectionState() const = 0;
  // Releases every element, thread and socket of the connection.
  virtual QCoro::Task<> close() = 0;

 Q_SIGNALS:
  void iceCandidate(const kelo::rtc::IceCandidate& candidate);
  void connectionStateChanged(kelo::rtc::PeerConnectionState state);
  void dataChannel(std::shared_ptr<kelo::rtc::DataChannel> channel);
  void track(const kelo::rtc::TrackEvent& event);
};

}  // namespace kelo::rtc
