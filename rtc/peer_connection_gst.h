#pragma once

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <map>
#include <memory>
#include <vector>

#include "rtc/data_channel_gst.h"
#include "rtc/gst_bridge.h"
#include "rtc/gst_ref.h"
#include "rtc/peer_context_gst.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender_gst.h"
#include "rtc/rtp_transceiver_gst.h"
#include "rtc/rtt_probe.h"
#include "rtc/sctp_send_window.h"
#include "rtc/track_gst.h"

namespace kelo::rtc {

// A peer connection over one pipeline holding webrtcbin. Local tracks feed
// sender branches; what the peer sends is decoded into remote tracks.
//
// Threads: this object is used on the main thread only. webrtcbin and the
// streaming threads reach the shared PeerContext, never this object; their
// events come here through the bridge (peer_callbacks_gst.cpp). A sender
// thread per connection (ChannelSenderGst) hands data-channel messages to
// webrtcbin.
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

  // Events from webrtcbin, on the main thread (posted by the callbacks);
  // ignored once the connection is closed.
  void onLocalCandidate(int mlineIndex, const QString& text);
  void onGathering(bool complete);
  void onState(PeerConnectionState state);
  void onChannel(std::shared_ptr<DataChannelGst::Link> link);
  void onIncoming(std::shared_ptr<IncomingMedia> incoming, QString mid);

 private:
  QCoro::Task<SessionDescription> createDescription(const char* signal, const char* field, QString type);
  QCoro::Task<> setDescription(const char* signal, SessionDescription description, bool local);
  void trackWait(const PromiseWait& wait);
  void linkSenders();
  void requestFrames();  // one more frame from every sender
  std::shared_ptr<DataChannelGst> makeChannel(const QString& label, const DataChannelInit& init);
  // The round-trip probe's channel is negotiated (same id on both peers, no
  // announcement), so it must exist before the association comes up;
  // webrtcbin refuses a chosen id until then. So every offer has a data section.
  void startProbe();
  // What GStreamer's statistics leave out, from what this connection saw.
  void completeStats(QList<StatsReport>& reports, double now);
  // The ICE pair libnice selected, as a candidate pair and its two candidates.
  QList<StatsReport> selectedPairReports(double now, std::optional<double> rtt) const;
  // No event reaches session code any more; waiting operations fail.
  void stopEvents();
  // Releases every element, thread and socket.
  void shutdown();

  std::shared_ptr<GstBridge> bridge_;
  std::shared_ptr<ChannelSenderGst> channelSender_ = std::make_shared<ChannelSenderGst>();
  std::shared_ptr<SctpSendWindow> sctpWindow_ = std::make_shared<SctpSendWindow>();
  gulong sctpWindowHandler_ = 0;
  std::shared_ptr<PeerContext> context_;
  GstRef<GstElement> pipeline_;
  GstElement* webrtc_ = nullptr;  // owned by the pipeline
  GstRef<NiceAgent> agent_;       // webrtcbin's ICE agent
  std::vector<gulong> handlers_;  // ours on webrtc_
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
};

}  // namespace kelo::rtc
