// The callbacks of a peer connection on webrtcbin's and the streaming
// threads. They touch only the connection's shared context; every event for
// the connection object is posted to the main thread.
#include <gst/app/gstappsink.h>

#include "rtc/codecs_gst.h"
#include "rtc/peer_connection_gst.h"
#include "rtc/peer_context_gst.h"
#include "rtc/rtc_log.h"

namespace kelo::rtc {

void PeerContext::addIncoming(std::shared_ptr<IncomingMedia> incoming) {
  std::lock_guard lock(mutex_);
  incoming_.push_back(std::move(incoming));
}

void PeerContext::addLink(std::shared_ptr<DataChannelGst::Link> link) {
  std::lock_guard lock(mutex_);
  links_.push_back(std::move(link));
}

std::vector<std::shared_ptr<IncomingMedia>> PeerContext::incoming() {
  std::lock_guard lock(mutex_);
  return incoming_;
}

// Swaps under the lock: the caller receives everything collected so far, and the context keeps
// whatever the caller's vectors held, normally nothing.
void PeerContext::take(std::vector<std::shared_ptr<IncomingMedia>>& incoming,
                       std::vector<std::shared_ptr<DataChannelGst::Link>>& links) {
  std::lock_guard lock(mutex_);
  incoming.swap(incoming_);
  links.swap(links_);
}

namespace {

PeerConnectionState stateOf(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::closed;
    // Any state not listed, including GStreamer's "new", maps to initial.
    default: return PeerConnectionState::initial;
  }
}

PeerContext& ctx(gpointer p) { return sharedData<PeerContext>(p); }

void post(PeerContext& c, std::function<void(PeerConnectionGst&)> fn) { c.bridge->postTo(std::move(fn)); }

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer p) {
  QString text = QString::fromUtf8(candidate ? candidate : "");
  post(ctx(p), [mline, text](PeerConnectionGst& pc) { pc.onLocalCandidate(int(mline), text); });
}

void onGathering(GstElement* webrtc, GParamSpec*, gpointer p) {
  GstWebRTCICEGatheringState state{};
  g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
  const bool gathering = state == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING;
  const bool complete = state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
  // Only gathering and complete are passed on; other gathering states produce no event.
  if (!gathering && !complete) return;
  post(ctx(p), [complete](PeerConnectionGst& pc) { pc.onGathering(complete); });
}

void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer p) {
  GstWebRTCPeerConnectionState state{};
  g_object_get(webrtc, "connection-state", &state, nullptr);
  const PeerConnectionState next = stateOf(state);
  post(ctx(p), [next](PeerConnectionGst& pc) { pc.onState(next); });
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer p) {
  PeerContext& c = ctx(p);
  // Attached here, so that no message is lost before the wrapper exists, and
  // kept in the context, so that a channel whose wrapper never came is
  // still released.
  auto link = DataChannelGst::attach(channel, c.bridge, c.sender);
  c.addLink(link);
  post(c, [link](PeerConnectionGst& pc) { pc.onChannel(link); });
}

GstFlowReturn onSample(GstAppSink* sink, gpointer p) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  // The track is copied under the lock and delivered outside it, so a slow delivery never holds
  // the mutex that guards it.
  auto& incoming = sharedData<IncomingMedia>(p);
  std::shared_ptr<TrackGst> track;
  {
    std::lock_guard lock(incoming.mutex);
    track = incoming.track;
  }
  if (track) track->deliver(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// A decoder branch for what arrives on a pad, feeding incoming's track; a
// fakesink when the codec cannot be decoded.
GstElement* receiverFor(const QString& encodingName, const std::shared_ptr<IncomingMedia>& incoming) {
  const QString description = codecs::receiveBranch(encodingName);
  GError* error = nullptr;
  GstElement* bin = description.isEmpty()
                        ? nullptr
                        : gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
  // Gets here on an empty description from receiveBranch or a parse failure. With async and sync
  // off, the fakesink just discards data without waiting for preroll or the clock.
  if (!bin) {
    qCWarning(lcRtc) << "no decoder for" << encodingName << (error ? error->message : "");
    g_clear_error(&error);
    bin = gst_element_factory_make("fakesink", nullptr);
    g_object_set(bin, "async", FALSE, "sync", FALSE, nullptr);
    return bin;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  // Each appsink holds its own heap copy of the shared pointer, which the destroy function
  // releases, so the IncomingMedia lives as long as the callbacks can run.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<IncomingMedia>(incoming),
                             [](gpointer d) { delete static_cast<std::shared_ptr<IncomingMedia>*>(d); });
  gst_object_unref(sink);
  return bin;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer p) {
  // Only source pads carry received media; other pads are left alone.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  PeerContext& c = ctx(p);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // Without negotiated caps yet, the pad's possible caps are queried instead, and their first
  // structure is used.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
  const QString name = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
  auto incoming = std::make_shared<IncomingMedia>();
  incoming->kind = media;
  // The encoding name is upper-cased first. For example, media "video" with "vp8" gives
  // "video/VP8", while "opus" becomes "OPUS" and maps to "audio/opus".
  incoming->mimeType = name == QLatin1String("OPUS") ? QStringLiteral("audio/opus") : media + QLatin1Char('/') + name;
  // If the caps have no ssrc field, the field keeps its default.
  gst_structure_get_uint(s, "ssrc", &incoming->ssrc);
  gst_caps_unref(caps);

  GstElement* bin = receiverFor(name, incoming);
  gst_bin_add(GST_BIN(c.pipeline.get()), bin);
  // The pipeline is already running, so the new bin must be brought to the parent's state before
  // data flows into it.
  gst_element_sync_state_with_parent(bin);
  GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
  if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) qCWarning(lcRtc) << "cannot link the" << name << "receiver";
  gst_object_unref(sinkPad);

  QString mid;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  // A pad without a transceiver gives an empty mid.
  if (transceiver) {
    gchar* m = nullptr;
    g_object_get(transceiver, "mid", &m, nullptr);
    mid = QString::fromUtf8(m ? m : "");
    g_free(m);
    gst_object_unref(transceiver);
  }
  // The incoming media is recorded in the context before the event is posted, so it can still be
  // found and released if the connection object never handles the event.
  c.addIncoming(incoming);
  post(c, [incoming, mid](PeerConnectionGst& pc) { pc.onIncoming(incoming, mid); });
}

}  // namespace

// Returns the handler ids in connection order. Each handler carries its own heap copy of the
// context, released when that handler is disconnected.
std::vector<gulong> connectPeerCallbacks(GstElement* webrtc, const std::shared_ptr<PeerContext>& context) {
  return {
      connectShared(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), context),
      connectShared(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGathering), context),
      connectShared(webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), context),
      connectShared(webrtc, "on-data-channel", G_CALLBACK(onDataChannel), context),
      connectShared(webrtc, "pad-added", G_CALLBACK(onPadAdded), context),
  };
}

GstBusSyncReply logPeerBusMessage(GstBus*, GstMessage* message, gpointer) {
  // Only errors and warnings are logged, with the name of the element that sent them; every other
  // message is dropped silently.
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, &debug);
    else
      gst_message_parse_warning(message, &error, &debug);
    qCWarning(lcRtc) << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << (error ? error->message : "")
                     << (debug ? debug : "");
    g_clear_error(&error);
    g_free(debug);
  }
  // Nobody reads this bus: a dropped message is ours to release.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace kelo::rtc
