#pragma once

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <mutex>

#include <gst/video/video.h>

#include "rtc/frame_pacer.h"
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
  // Asks the attached track for a frame now, whatever changed.
  void requestFrame() { path_->requestFrame(); }
  // The payloader, where webrtcbin's key-frame requests (PLI, FIR) enter the
  // branch as upstream force-key-unit events; null before linking.
  GstElement* payloader() const { return payloader_.get(); }
  // The SSRC the payloader uses, 0 before linking.
  guint ssrc() const;

 private:
  // What the capture thread uses to push frames into the encoder branch. A
  // video frame that comes before the frame-rate cap allows waits for its
  // slot (the newest one only) instead of being dropped: with capture on
  // change, a dropped frame could be the last before a still screen.
  struct Path : std::enable_shared_from_this<Path> {
    explicit Path(bool video);
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    const bool video;
    std::mutex mutex;
    GstRef<GstElement> appsrc;
    // The attached track's, for a frame when the encoder must start again.
    std::shared_ptr<FrameRequests> requests;
    double scale = 1.0;
    double maxFramerate = 0;  // 0: none
    FrameCounter sent;

    void push(GstSample* sample);  // any thread
    void requestFrame();           // any thread
    // The encoding's limits; mutex held.
    void setLimits(double framerate, double scaleDownBy);
    void dropHeld();  // mutex held

   private:
    void send(GstSample* sample);  // mutex held
    void reformat();               // mutex held
    GstBuffer* scaled(GstBuffer* buffer);
    void schedule(qint64 at);      // mutex held
    static gboolean onSlot(GstClock* clock, GstClockTime time, GstClockID id, gpointer data);

    GstClock* clock_;
    FramePacer pacer_;
    GstSample* held_ = nullptr;
    GstClockID timer_ = nullptr;
    GstCaps* inCaps_ = nullptr;
    GstVideoInfo in_{};
    GstVideoInfo out_{};
    bool scaling_ = false;
    GstBufferPool* pool_ = nullptr;  // for scaled frames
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
  std::shared_ptr<Path> path_;
  GstRef<GstElement> bin_;
  GstRef<GstElement> encoder_;
  GstRef<GstElement> payloader_;
  QString encodingName_;
};

}  // namespace kelo::rtc
