#include "rtc/rtp_sender_gst.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <stdexcept>

#include "rtc/codecs_gst.h"
#include "rtc/rtc_log.h"

namespace kelo::rtc {

namespace {
constexpr int kDefaultVideoBitrate = 6000000;
constexpr int kDefaultAudioBitrate = 64000;

// Rewrites the payloader's caps to the negotiated ones: webrtcbin checks them
// against the codec preferences, and an encoder's own profile or level
// (x264's 42c0xx for 42e01f) must not break a negotiation that already agreed.
struct CapsRewrite {
  GstCaps* negotiated;
  ~CapsRewrite() { gst_caps_unref(negotiated); }
};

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
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = replaced;
  return GST_PAD_PROBE_OK;
}

int evenAtLeast2(double v) { return qMax(2, int(v / 2.0) * 2); }
}  // namespace

RtpSenderGst::Path::~Path() {
  if (lastCaps) gst_caps_unref(lastCaps);
}

void RtpSenderGst::Path::applySize() {
  if (!size || width <= 0 || height <= 0) return;
  GstCaps* caps = scale > 1.0 ? gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, evenAtLeast2(width / scale),
                                                    "height", G_TYPE_INT, evenAtLeast2(height / scale),
                                                    "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr)
                              : gst_caps_new_empty_simple("video/x-raw");
  g_object_set(size.get(), "caps", caps, nullptr);
  gst_caps_unref(caps);
}

void RtpSenderGst::Path::push(GstSample* sample) {
  std::lock_guard lock(mutex);
  if (!appsrc) return;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer) return;
  if (!lastCaps || !gst_caps_is_equal(lastCaps, caps)) {
    gst_caps_replace(&lastCaps, caps);
    GstVideoInfo info;
    if (size && gst_video_info_from_caps(&info, caps)) {
      width = GST_VIDEO_INFO_WIDTH(&info);
      height = GST_VIDEO_INFO_HEIGHT(&info);
      applySize();
    }
    gst_app_src_set_caps(GST_APP_SRC(appsrc.get()), caps);
  }
  // A shallow copy without timestamps: the capture ran on another pipeline's
  // clock, the encoder branch stamps frames on arrival.
  GstBuffer* copy = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(appsrc.get()), copy);
}

RtpSenderGst::RtpSenderGst(GstElement* pipeline, GstRef<GstPad> sinkPad, GstRef<GstWebRTCRTPTransceiver> transceiver,
                           QString kind, std::shared_ptr<TrackGst> track)
    : pipeline_(pipeline),
      sinkPad_(std::move(sinkPad)),
      transceiver_(std::move(transceiver)),
      kind_(std::move(kind)),
      track_(std::move(track)) {
  parameters_.encodings << RtpEncodingParameters{};
}

RtpSenderGst::~RtpSenderGst() { detachTrack(); }

QString RtpSenderGst::codecMimeType() const {
  if (encodingName_.isEmpty()) return QString();
  if (encodingName_ == QLatin1String("OPUS")) return QStringLiteral("audio/opus");
  return kind_ + QLatin1Char('/') + encodingName_;
}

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
  if (!track_ || !bin_ || token_) return;
  token_ = track_->feed().add([path = path_](GstSample* sample) { path->push(sample); });
}

void RtpSenderGst::detachTrack() {
  if (track_ && token_) track_->feed().remove(token_);
  token_ = 0;
}

QCoro::Task<> RtpSenderGst::replaceTrack(std::shared_ptr<MediaStreamTrack> track) {
  auto next = std::dynamic_pointer_cast<TrackGst>(track);
  if (track && (!next || next->kind() != kind_)) throw RtcError("replaceTrack: a track of another kind");
  detachTrack();
  track_ = std::move(next);
  attachTrack();
  co_return;
}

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

void RtpSenderGst::apply() {
  if (!bin_) return;
  const RtpEncodingParameters& e = parameters_.encodings.first();
  const int bitrate = e.maxBitrate.value_or(kind_ == QLatin1String("audio") ? kDefaultAudioBitrate : kDefaultVideoBitrate);
  codecs::setEncoderBitrate(encoder_.get(), encodingName_, bitrate);
  if (kind_ != QLatin1String("video")) return;
  codecs::setEncoderDegradation(encoder_.get(), encodingName_, parameters_.degradationPreference);
  if (rate_) g_object_set(rate_.get(), "max-rate", gint(e.maxFramerate && *e.maxFramerate > 0 ? qRound(*e.maxFramerate) : G_MAXINT), nullptr);
  std::lock_guard lock(path_->mutex);
  path_->scale = e.scaleResolutionDownBy.value_or(1.0);
  path_->applySize();
}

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
  rate_ = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "rate"));
  {
    std::lock_guard lock(path_->mutex);
    path_->size = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "size"));
    path_->appsrc = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), "src"));
  }
  GstPad* paySrc = gst_element_get_static_pad(payloader_.get(), "src");
  gst_pad_add_probe(paySrc, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
                    rewriteCaps, new CapsRewrite{gst_caps_ref(negotiated)},
                    [](gpointer p) { delete static_cast<CapsRewrite*>(p); });
  gst_object_unref(paySrc);
  GstPad* encSink = gst_element_get_static_pad(encoder_.get(), "sink");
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

  gst_bin_add(GST_BIN(pipeline_), bin);
  GstPad* src = gst_element_get_static_pad(bin, "src");
  GstPadLinkReturn r = gst_pad_link(src, sinkPad_.get());
  gst_object_unref(src);
  if (r != GST_PAD_LINK_OK) qCWarning(lcRtc) << "cannot link the" << encodingName << "sender:" << r;
  apply();
  gst_element_sync_state_with_parent(bin);
  attachTrack();
  return r == GST_PAD_LINK_OK;
}

}  // namespace kelo::rtc
