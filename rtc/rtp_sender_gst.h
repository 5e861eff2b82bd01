#pragma once

// GStreamer first: its headers use "signals" as an identifier.
#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <mutex>

#include "rtc/gst_ref.h"
#include "rtc/rtp_sender.h"
#include "rtc/track_gst.h"

namespace kelo::rtc {

// Sends one local track through a sink pad of webrtcbin. The pad stays
// unlinked until the codec is negotiated; then the matching encoder branch is
// built, so the offer never depends on what one encoder happens to produce.
class RtpSenderGst : public RtpSender {
 public:
  // pipeline: the connection's, borrowed (the connection links its senders
  // only while it lives); the pad and transceiver are the sender's own.
  RtpSenderGst(GstElement* pipeline, GstRef<GstPad> sinkPad, GstRef<GstWebRTCRTPTransceiver> transceiver,
               QString kind, std::shared_ptr<TrackGst> track);
  ~RtpSenderGst() override;

  std::shared_ptr<MediaStreamTrack> track() const override { return track_; }
  QCoro::Task<> replaceTrack(std::shared_ptr<MediaStreamTrack> track) override;
  RtpParameters getParameters() const override { return parameters_; }
  QCoro::Task<> setParameters(RtpParameters parameters) override;
  QString codecMimeType() const override;

  QString kind() const { return kind_; }
  GstWebRTCRTPTransceiver* transceiver() const { return transceiver_.get(); }
  bool linked() const { return bool(bin_); }
  // Builds the encoder for the negotiated codec (the answer's caps for this
  // section's first payload type) and starts sending.
  bool link(const QString& encodingName, GstCaps* negotiated);
  // Stops taking frames from the track (before the pipeline stops).
  void detachTrack();
  FrameCounter& sent() { return path_->sent; }
  // The SSRC the payloader uses, 0 before linking.
  guint ssrc() const;

 private:
  // What the capture thread uses to push frames into the encoder branch.
  struct Path {
    std::mutex mutex;
    GstRef<GstElement> appsrc;
    GstRef<GstElement> size;
    GstCaps* lastCaps = nullptr;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    FrameCounter sent;
    ~Path();
    void applySize();  // mutex held
    void push(GstSample* sample);
  };

  void attachTrack();
  void apply();

  GstElement* pipeline_;
  GstRef<GstPad> sinkPad_;
  GstRef<GstWebRTCRTPTransceiver> transceiver_;
  QString kind_;
  std::shared_ptr<TrackGst> track_;
  int token_ = 0;
  RtpParameters parameters_;
  std::shared_ptr<Path> path_ = std::make_shared<Path>();
  GstRef<GstElement> bin_;
  GstRef<GstElement> rate_;
  GstRef<GstElement> encoder_;
  GstRef<GstElement> payloader_;
  QString encodingName_;
};

}  // namespace kelo::rtc
