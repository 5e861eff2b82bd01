/*
 * Builds and drives the encoder branch that sends one local track into a webrtcbin sink pad. The
 * track's feed calls Path::push on the capture thread; Path paces video to the frame-rate cap,
 * holding only the newest early frame on a system-clock timer, scales I420 frames when a
 * scale-down is set, strips their timestamps and pushes them into the branch's appsrc. link builds
 * the branch once for the negotiated codec, adds probes that rewrite the payloader's caps, count
 * the encoder's input and turn key-frame requests into frame requests, then applies the parameters
 * and attaches the track. Path's mutex guards appsrc, requests, limits and the held frame, which
 * capture, clock and main threads share.
 */
#include "rtc/rtp_sender_gst.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <libyuv/scale.h>

#include <stdexcept>

#include "rtc/codecs_gst.h"
#include "rtc/rtc_log.h"

namespace kelo::rtc {

namespace {
// Used when the first encoding sets no maxBitrate; audio gets the other one.
constexpr int kDefaultVideoBitrate = 6000000;
constexpr int kDefaultAudioBitrate = 64000;

// Rewrites the payloader's caps to the negotiated ones: webrtcbin checks them
// against the codec preferences, and an encoder's own profile or level
// (x264's 42c0xx for 42e01f) must not break a negotiation that already agreed.
struct CapsRewrite {
  // A caps reference owned by the probe's user data and released when the probe's destroy notify
  // deletes it.
  GstCaps* negotiated;
  ~CapsRewrite() { gst_caps_unref(negotiated); }
};

// Runs on the payloader's src pad. Caps queries are answered with their own filter (or any caps)
// and every accept-caps query is accepted, so the payloader's own output never fails a check
// downstream. Each caps event is replaced by a copy of the negotiated caps that keeps the
// payloader's ssrc, timestamp-offset, seqnum-offset and sprop-parameter-sets, which belong to this
// stream.
GstPadProbeReturn rewriteCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* rewrite = static_cast<CapsRewrite*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
      GstCaps* filter = nullptr;
      gst_query_parse_caps(query, &filter);
      GstCaps* result = filter ? gst_caps_ref(filter) : gst_caps_new_any();
      gst_query_set_caps_result(query, result);
      gst_caps_unref(result);
      // HANDLED answers the query here and does not pass it on.
      return GST_PAD_PROBE_HANDLED;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
      gst_query_set_accept_caps_result(query, TRUE);
      return GST_PAD_PROBE_HANDLED;
    }
    return GST_PAD_PROBE_OK;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstCaps* out = gst_caps_copy(rewrite->negotiated);
  GstStructure* target = gst_caps_get_structure(out, 0);
  const GstStructure* own = gst_caps_get_structure(caps, 0);
  for (const char* field : {"ssrc", "timestamp-offset", "seqnum-offset", "sprop-parameter-sets"}) {
    if (const GValue* v = gst_structure_get_value(own, field)) gst_structure_set_value(target, field, v);
  }
  GstEvent* replaced = gst_event_new_caps(out);
  gst_caps_unref(out);
  // The old event is released and the probe's data is swapped for the new one; returning OK sends
  // the replacement downstream.
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = replaced;
  return GST_PAD_PROBE_OK;
}

// Divides by two, rounds down and doubles, with 2 as the floor, so I420's 2×2 chroma planes stay
// whole: 641.0 gives 640 and 1.0 gives 2.
int evenAtLeast2(double v) { return qMax(2, int(v / 2.0) * 2); }
}  // namespace

RtpSenderGst::Path::Path(bool video) : video(video), clock_(gst_system_clock_obtain()) {}

// Cancels a pending slot first; a callback that still runs finds its weak pointer expired. The
// pool is deactivated before it is released.
RtpSenderGst::Path::~Path() {
  if (timer_) {
    gst_clock_id_unschedule(timer_);
    gst_clock_id_unref(timer_);
  }
  if (held_) gst_sample_unref(held_);
  if (inCaps_) gst_caps_unref(inCaps_);
  if (pool_) {
    gst_buffer_pool_set_active(pool_, FALSE);
    gst_object_unref(pool_);
  }
  gst_object_unref(clock_);
}

// Nothing is sent until link has set appsrc. The pacer says how far ahead of its slot the frame
// is; at 0 it is sent at once and any held frame is dropped as older. Otherwise the frame replaces
// the held one, and a timer starts only if none is pending, since a pending timer sends whatever
// is held when it fires.
void RtpSenderGst::Path::push(GstSample* sample) {
  std::lock_guard lock(mutex);
  if (!appsrc) return;
  const qint64 now = qint64(gst_clock_get_time(clock_));
  const qint64 early = pacer_.wait(now);
  if (early == 0) {
    dropHeld();
    send(sample);
    pacer_.sent(now);
    return;
  }
  // Only the newest frame waits.
  if (held_) gst_sample_unref(held_);
  held_ = gst_sample_ref(sample);
  if (!timer_) schedule(now + early);
}

void RtpSenderGst::Path::dropHeld() {
  if (held_) gst_sample_unref(std::exchange(held_, nullptr));
}

void RtpSenderGst::Path::schedule(qint64 at) {
  timer_ = gst_clock_new_single_shot_id(clock_, GstClockTime(at));
  // The callback gets a heap weak_ptr that the destroy notify frees, so the clock never keeps Path
  // alive. Callers start a timer only while timer_ is null.
  gst_clock_id_wait_async(timer_, onSlot, new std::weak_ptr<Path>(weak_from_this()),
                          [](gpointer p) { delete static_cast<std::weak_ptr<Path>*>(p); });
}

// Runs on the clock's thread. A callback whose id is no longer timer_ is ignored. If the held
// frame is still early (the rate may have dropped meanwhile), a new slot is scheduled; otherwise
// the held frame is sent and the slot recorded.
gboolean RtpSenderGst::Path::onSlot(GstClock*, GstClockTime, GstClockID id, gpointer data) {
  const std::shared_ptr<Path> path = static_cast<std::weak_ptr<Path>*>(data)->lock();
  if (!path) return TRUE;
  std::lock_guard lock(path->mutex);
  if (path->timer_ != id) return TRUE;  // cancelled
  gst_clock_id_unref(std::exchange(path->timer_, nullptr));
  if (!path->held_ || !path->appsrc) return TRUE;
  const qint64 now = qint64(gst_clock_get_time(path->clock_));
  if (const qint64 early = path->pacer_.wait(now)) {
    path->schedule(now + early);
    return TRUE;
  }
  GstSample* sample = std::exchange(path->held_, nullptr);
  path->send(sample);
  path->pacer_.sent(now);
  gst_sample_unref(sample);
  return TRUE;
}

// The pointer is copied under the lock and request() is called outside it, so the track never runs
// with Path's mutex held.
void RtpSenderGst::Path::requestFrame() {
  std::shared_ptr<FrameRequests> to;
  {
    std::lock_guard lock(mutex);
    to = requests;
  }
  if (to) to->request();
}

// Unchanged limits do nothing. Otherwise the pacer gets the new rate and, once an input format is
// known, caps and pool are rebuilt for the next frame.
void RtpSenderGst::Path::setLimits(double framerate, double scaleDownBy) {
  if (framerate == maxFramerate && scaleDownBy == scale) return;
  pacer_.setRate(framerate);
  maxFramerate = framerate;
  scale = scaleDownBy;
  if (inCaps_) reformat();
}

// The caps the encoder gets for the current input and limits, and whether
// frames must be scaled to them. The encoder budgets its bits by the frame
// rate the caps declare, so that is the lower of the source's and the cap.
void RtpSenderGst::Path::reformat() {
  GstCaps* caps = gst_caps_copy(inCaps_);
  out_ = in_;
  scaling_ = false;
  // The whole-number input rate, 0 when the denominator is 0: 30000/1001 gives 29.
  const int declared = GST_VIDEO_INFO_FPS_D(&in_) ? GST_VIDEO_INFO_FPS_N(&in_) / GST_VIDEO_INFO_FPS_D(&in_) : 0;
  // The cap replaces the declared rate only when it is lower or the input declares none: a cap of
  // 15 on 30 fps gives 15/1, a cap of 0 leaves the caps alone, and a cap of 0.3 rounds up to 1/1.
  if (maxFramerate > 0 && (declared <= 0 || maxFramerate < declared)) {
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, qMax(1, qRound(maxFramerate)), 1, nullptr);
    gst_video_info_from_caps(&out_, caps);
  }
  // Only I420 is scaled, since scaled() uses I420Scale. At a scale of 1.5, 1280×720 becomes
  // 852×480 (1280/1.5 = 853.3, halved to 426, doubled to 852).
  if (scale > 1.0 && GST_VIDEO_INFO_FORMAT(&in_) == GST_VIDEO_FORMAT_I420) {
    const int width = evenAtLeast2(GST_VIDEO_INFO_WIDTH(&in_) / scale);
    const int height = evenAtLeast2(GST_VIDEO_INFO_HEIGHT(&in_) / scale);
    // A size that rounds back to the input, such as 2×2 at 1.5, leaves scaling off.
    if (width < GST_VIDEO_INFO_WIDTH(&in_) || height < GST_VIDEO_INFO_HEIGHT(&in_)) {
      gst_caps_set_simple(caps, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
      gst_video_info_from_caps(&out_, caps);
      scaling_ = true;
    }
  }
  // The old pool is released on every reformat; a new one holds at least two buffers of the output
  // frame size, with no upper limit.
  if (pool_) {
    gst_buffer_pool_set_active(pool_, FALSE);
    gst_object_unref(std::exchange(pool_, nullptr));
  }
  if (scaling_) {
    pool_ = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool_);
    gst_buffer_pool_config_set_params(config, caps, guint(GST_VIDEO_INFO_SIZE(&out_)), 2, 0);
    gst_buffer_pool_set_config(pool_, config);
    gst_buffer_pool_set_active(pool_, TRUE);
  }
  gst_app_src_set_caps(GST_APP_SRC(appsrc.get()), caps);
  gst_caps_unref(caps);
}

// One pass over the planes; the encoder gets the smaller frame.
GstBuffer* RtpSenderGst::Path::scaled(GstBuffer* buffer) {
  GstBuffer* out = nullptr;
  if (gst_buffer_pool_acquire_buffer(pool_, &out, nullptr) != GST_FLOW_OK || !out) return nullptr;
  GstVideoFrame from;
  GstVideoFrame to;
  if (!gst_video_frame_map(&from, &in_, buffer, GST_MAP_READ)) {
    gst_buffer_unref(out);
    return nullptr;
  }
  if (!gst_video_frame_map(&to, &out_, out, GST_MAP_WRITE)) {
    gst_video_frame_unmap(&from);
    gst_buffer_unref(out);
    return nullptr;
  }
  libyuv::I420Scale(GST_VIDEO_FRAME_COMP_DATA(&from, 0), GST_VIDEO_FRAME_COMP_STRIDE(&from, 0),
                    GST_VIDEO_FRAME_COMP_DATA(&from, 1), GST_VIDEO_FRAME_COMP_STRIDE(&from, 1),
                    GST_VIDEO_FRAME_COMP_DATA(&from, 2), GST_VIDEO_FRAME_COMP_STRIDE(&from, 2),
                    GST_VIDEO_FRAME_WIDTH(&from), GST_VIDEO_FRAME_HEIGHT(&from), GST_VIDEO_FRAME_COMP_DATA(&to, 0),
                    GST_VIDEO_FRAME_COMP_STRIDE(&to, 0), GST_VIDEO_FRAME_COMP_DATA(&to, 1),
                    GST_VIDEO_FRAME_COMP_STRIDE(&to, 1), GST_VIDEO_FRAME_COMP_DATA(&to, 2),
                    GST_VIDEO_FRAME_COMP_STRIDE(&to, 2), GST_VIDEO_FRAME_WIDTH(&to), GST_VIDEO_FRAME_HEIGHT(&to),
                    libyuv::kFilterBox);
  gst_video_frame_unmap(&to);
  gst_video_frame_unmap(&from);
  return out;
}

void RtpSenderGst::Path::send(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer) return;
  // The caps are compared on every frame; only a change rebuilds the output format. Audio, or caps
  // that give no video info, go to appsrc unchanged with scaling off.
  if (!inCaps_ || !gst_caps_is_equal(inCaps_, caps)) {
    gst_caps_replace(&inCaps_, caps);
    if (video && gst_video_info_from_caps(&in_, caps)) {
      reformat();
    } else {
      scaling_ = false;
      gst_app_src_set_caps(GST_APP_SRC(appsrc.get()), caps);
    }
  }
  // Scaled, or a shallow copy, without timestamps: the capture ran on its
  // own clock, the encoder branch stamps frames on arrival.
  GstBuffer* out = scaling_ ? scaled(buffer) : gst_buffer_copy(buffer);
  if (!out) return;
  GST_BUFFER_PTS(out) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(out) = GST_CLOCK_TIME_NONE;
  // appsrc takes ownership of the pushed buffer.
  gst_app_src_push_buffer(GST_APP_SRC(appsrc.get()), out);
}

// The Path is video only for the kind "video". The single default encoding means getParameters and
// apply always have a first encoding.
RtpSenderGst::RtpSenderGst(GstElement* pipeline, GstRef<GstPad> sinkPad, GstRef<GstWebRTCRTPTransceiver> transceiver,
                           QString kind, std::shared_ptr<TrackGst> track)
    : pipeline_(pipeline),
      sinkPad_(std::move(sinkPad)),
      transceiver_(std::move(transceiver)),
      kind_(std::move(kind)),
      track_(std::move(track)),
      path_(std::make_shared<Path>(kind_ == QLatin1String("video"))) {
  parameters_.encodings << RtpEncodingParameters{};
}

// After this the track's feed no longer calls into this sender's Path.
RtpSenderGst::~RtpSenderGst() { detachTrack(); }

// "OPUS" maps to the lowercase "audio/opus"; other names keep their case after the kind, as in
// "video/H264".
QString RtpSenderGst::codecMimeType() const {
  if (encodingName_.isEmpty()) return QString();
  if (encodingName_ == QLatin1String("OPUS")) return QStringLiteral("audio/opus");
  return kind_ + QLatin1Char('/') + encodingName_;
}

// Reads the payloader's "stats" structure on each call; gives 0 when unlinked or when the
// structure has no ssrc.
guint RtpSenderGst::ssrc() const {
  if (!payloader_) return 0;
  GstStructure* stats = nullptr;
  g_object_get(payloader_.get(), "stats", &stats, nullptr);
  guint ssrc = 0;
  if (stats) {
    gst_structure_get_uint(stats, "ssrc", &ssrc);
    gst_structure_free(stats);
  }
  return ssrc;
}

void RtpSenderGst::attachTrack() {
  // Does nothing without a track, before link has built the branch, or while already attached
  // (nonzero token).
  if (!track_ || !bin_ || token_) return;
  {
    std::lock_guard lock(path_->mutex);
    // Set under the mutex because requestFrame reads it from any thread.
    path_->requests = track_->frameRequests();
  }
  // The callback holds the Path by shared_ptr, so frames already on their way find it alive.
  token_ = track_->feed().add([path = path_](GstSample* sample) { path->push(sample); });
  // A capture that sends only changes has nothing on its way while the
  // screen stands still: the encoder (a new viewer, another display) gets
  // its first frame now.
  path_->requestFrame();
}

// Removes the feed callback and clears the token and requests; a second call only clears them
// again.
void RtpSenderGst::detachTrack() {
  if (track_ && token_) track_->feed().remove(token_);
  token_ = 0;
  std::lock_guard lock(path_->mutex);
  path_->requests.reset();
  path_->dropHeld();  // the old track's: the new one's first frame follows
}

QCoro::Task<> RtpSenderGst::replaceTrack(std::shared_ptr<MediaStreamTrack> track) {
  auto next = std::dynamic_pointer_cast<TrackGst>(track);
  // A null track is allowed and leaves the sender with none. A track that is not a TrackGst, or is
  // of another kind, throws before anything changes.
  if (track && (!next || next->kind() != kind_)) throw RtcError("replaceTrack: a track of another kind");
  detachTrack();
  track_ = std::move(next);
  attachTrack();
  co_return;
}

// Checks every encoding before storing any of them: an empty list becomes one default encoding,
// and a scale under 1, a negative frame rate, a bitrate of 0 or less, or an unknown
// degradationPreference throws. Only the first encoding is applied; before link it is only stored.
QCoro::Task<> RtpSenderGst::setParameters(RtpParameters parameters) {
  if (parameters.encodings.isEmpty()) parameters.encodings << RtpEncodingParameters{};
  for (const auto& e : parameters.encodings) {
    if (e.scaleResolutionDownBy && *e.scaleResolutionDownBy < 1.0)
      throw RtcError("scaleResolutionDownBy must be at least 1.0");
    if (e.maxFramerate && *e.maxFramerate < 0) throw RtcError("maxFramerate must not be negative");
    if (e.maxBitrate && *e.maxBitrate <= 0) throw RtcError("maxBitrate must be positive");
  }
  if (!QStringList{QStringLiteral("balanced"), QStringLiteral("maintain-framerate"), QStringLiteral("maintain-resolution")}
           .contains(parameters.degradationPreference))
    throw RtcError("unknown degradationPreference");
  parameters_ = std::move(parameters);
  apply();
  co_return;
}

// Does nothing before link, which calls it again. Audio and video get the bitrate; only video gets
// the degradation preference, the frame-rate cap (0 means none) and the scale.
void RtpSenderGst::apply() {
  if (!bin_) return;
  const RtpEncodingParameters& e = parameters_.encodings.first();
  const int bitrate = e.maxBitrate.value_or(kind_ == QLatin1String("audio") ? kDefaultAudioBitrate : kDefaultVideoBitrate);
  codecs::setEncoderBitrate(encoder_.get(), encodingName_, bitrate);
  if (kind_ != QLatin1String("video")) return;
  codecs::setEncoderDegradation(encoder_.get(), encodingName_, parameters_.degradationPreference);
  bool rescaled = false;
  {
    std::lock_guard lock(path_->mutex);
    const double scale = e.scaleResolutionDownBy.value_or(1.0);
    // Compared before setLimits stores the new scale.
    rescaled = scale != path_->scale;
    path_->setLimits(e.maxFramerate.value_or(0), scale);
  }
  // A still screen shows the new size at once, not at its next change.
  if (rescaled) path_->requestFrame();
}

// Once linked it returns true without rebuilding. The payload type comes from the negotiated caps'
// first structure and stays 0 if absent. The elements named "enc", "pay" and "src" in the
// described branch are found by name. A branch that cannot be built returns false and leaves the
// sender unlinked.
bool RtpSenderGst::link(const QString& encodingName, GstCaps* negotiated) {
  if (bin_) return true;
  GstStructure* s = gst_caps_get_structure(negotiated, 0);
  int pt = 0;
  gst_structure_get_int(s, "payload", &pt);
  const RtpEncodingParameters& e = parameters_.encodings.first();
  const int bitrate = e.maxBitrate.value_or(kind_ == QLatin1String("audio") ? kDefaultAudioBitrate : kDefaultVideoBitrate);
  const QString description = codecs::sendBranch(kind_, encodingName, pt, bitrate);
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
  if (!bin) {
    qCWarning(lcRtc) << "cannot build the" << encodingName << "sender:" << (error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  bin_ = GstRef<GstElement>::share(bin);
  encodingName_ = encodingName;
  encoder_ = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "enc"));
  payloader_ = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "pay"));
  {
    std::lock_guard lock(path_->mutex);
    // Set under the mutex because push checks it on the capture thread.
    path_->appsrc = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "src"));
  }
  GstPad* paySrc = gst_element_get_static_pad(payloader_.get(), "src");
  // The probe owns its CapsRewrite; the destroy notify deletes it when the probe goes away.
  gst_pad_add_probe(paySrc, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
                    rewriteCaps, new CapsRewrite{gst_caps_ref(negotiated)},
                    [](gpointer p) { delete static_cast<CapsRewrite*>(p); });
  gst_object_unref(paySrc);
  GstPad* encSink = gst_element_get_static_pad(encoder_.get(), "sink");
  // Counts each buffer that enters the encoder with the size from the pad's current caps, or (0,
  // 0) when they give no video info; sent() exposes this count to the outbound statistics.
  gst_pad_add_probe(
      encSink, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo*, gpointer p) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        GstVideoInfo info;
        if (caps && gst_video_info_from_caps(&info, caps))
          static_cast<FrameCounter*>(p)->count(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        else
          static_cast<FrameCounter*>(p)->count(0, 0);
        if (caps) gst_caps_unref(caps);
        return GST_PAD_PROBE_OK;
      },
      &path_->sent, nullptr);
  gst_object_unref(encSink);
  if (kind_ == QLatin1String("video")) {
    // A key frame the peer asks for (PLI, FIR) needs a frame to become one,
    // and a still screen sends none by itself.
    GstPad* encSrc = gst_element_get_static_pad(encoder_.get(), "src");
    // An upstream force-key-unit event reaching the encoder's src pad makes the track deliver a
    // frame. The probe holds only a weak_ptr, so it never keeps the Path alive.
    gst_pad_add_probe(
        encSrc, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer p) {
          if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
            if (auto path = static_cast<std::weak_ptr<Path>*>(p)->lock()) path->requestFrame();
          return GST_PAD_PROBE_OK;
        },
        new std::weak_ptr<Path>(path_), [](gpointer p) { delete static_cast<std::weak_ptr<Path>*>(p); });
    gst_object_unref(encSrc);
  }

  // The bin is added and linked, the parameters applied and the state synced before the track is
  // attached, so the first frame meets a running branch with its bitrate and limits set.
  gst_bin_add(GST_BIN(pipeline_), bin);
  GstPad* src = gst_element_get_static_pad(bin, "src");
  GstPadLinkReturn r = gst_pad_link(src, sinkPad_.get());
  gst_object_unref(src);
  // On a link failure the branch stays in the pipeline and bin_ is set, so linked() reports true
  // and a later call returns true without rebuilding.
  if (r != GST_PAD_LINK_OK) qCWarning(lcRtc) << "cannot link the" << encodingName << "sender:" << r;
  apply();
  gst_element_sync_state_with_parent(bin);
  attachTrack();
  return r == GST_PAD_LINK_OK;
}

}  // namespace kelo::rtc
