#pragma once

// GStreamer first: its headers use "signals" as an identifier.
#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rtc/data_channel_gst.h"
#include "rtc/gst_bridge.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender_gst.h"
#include "rtc/rtp_transceiver_gst.h"
#include "rtc/rtt_probe.h"
#include "rtc/track_gst.h"

namespace kelo::rtc {

// A peer connection over one pipeline holding webrtcbin. Local tracks feed
// sender branches; what the peer sends is decoded into remote tracks.
class PeerConnectionGst : public PeerConnection {
  Q_OBJECT
 public:
  explicit PeerConnectionGst(const QVariantMap& configuration);
  ~PeerConnectionGst() override;

  QCoro::Task<SessionDescription> createOffer() override;
  QCoro::Task<SessionDescription> createAnswer() override;
  QCoro::Task<> setLocalDescription(SessionDescription description) override;
  QCoro::Task<> setRemoteDescription(SessionDescription description) override;
  std::optional<SessionDescription> localDescription() const override { return local_; }
  std::optional<SessionDescription> remoteDescription() const override { return remote_; }
  QCoro::Task<> addIceCandidate(IceCandidate candidate) override;
  QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label, DataChannelInit init) override;
  QCoro::Task<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                   std::shared_ptr<MediaStream> stream) override;
  QCoro::Task<QList<std::shared_ptr<RtpTransceiver>>> getTransceivers() override;
  QCoro::Task<QList<StatsReport>> getStats() override;
  PeerConnectionState connectionState() const override { return state_; }
  QCoro::Task<> close() override;

  // What arrives from the peer on one webrtcbin source pad (streaming threads).
  struct Incoming {
    std::mutex mutex;
    std::shared_ptr<TrackGst> track;  // set on the main thread
    QString kind;
    QString mimeType;
    guint ssrc = 0;
  };

 private:
  friend struct PeerConnectionCallbacks;

  QCoro::Task<SessionDescription> createDescription(const char* signal, const char* field, QString type);
  QCoro::Task<> setDescription(const char* signal, SessionDescription description, bool local);
  void trackWait(const PromiseWait& wait);
  void linkSenders();
  std::shared_ptr<DataChannelGst> makeChannel(const QString& label, const DataChannelInit& init);
  // The round-trip probe's channel is negotiated (same id on both peers, no
  // announcement), so it must exist before the association comes up;
  // webrtcbin refuses a chosen id until then. So every offer has a data section.
  void startProbe();
  // The ICE pair libnice selected, as a candidate pair and its two candidates.
  QList<StatsReport> selectedPairReports(double now, std::optional<double> rtt) const;
  QString midOf(int mlineIndex) const;
  void onIncoming(std::shared_ptr<Incoming> incoming, QString mid);
  void onChannel(std::shared_ptr<DataChannelGst::Link> link);
  void onState(PeerConnectionState state);
  // No event reaches session code any more; waiting operations fail.
  void stopEvents();
  // Releases every element, thread and socket.
  void shutdown();

  std::shared_ptr<GstBridge> bridge_;
  std::shared_ptr<ChannelSenderGst> channelSender_ = std::make_shared<ChannelSenderGst>();
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  NiceAgent* agent_ = nullptr;  // webrtcbin's ICE agent, a reference of ours
  bool closed_ = false;
  PeerConnectionState state_ = PeerConnectionState::initial;
  bool gatheringDone_ = false;
  std::optional<SessionDescription> local_;
  std::optional<SessionDescription> remote_;
  std::vector<std::weak_ptr<PromiseWait::State>> waits_;
  std::vector<std::shared_ptr<RtpSenderGst>> senders_;
  std::map<GstWebRTCRTPTransceiver*, std::shared_ptr<RtpTransceiverGst>> transceivers_;
  std::vector<std::shared_ptr<DataChannelGst>> channels_;
  std::unique_ptr<RttProbe> probe_;
  std::map<QString, std::shared_ptr<MediaStream>> remoteStreams_;
  // Written on streaming threads.
  std::mutex mutex_;
  std::vector<std::shared_ptr<Incoming>> incoming_;
  std::vector<std::shared_ptr<DataChannelGst::Link>> links_;
};

}  // namespace kelo::rtc
