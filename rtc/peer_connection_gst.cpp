#include "rtc/peer_connection_gst.h"

#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include <algorithm>
#include <cstring>

#include <QDateTime>
#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <stdexcept>

#include "rtc/codecs_gst.h"
#include "rtc/sdp.h"
#include "rtc/sctp_send_window.h"
#include "rtc/socket_buffers.h"
#include "rtc/rtc_log.h"
#include "rtc/webrtc.h"

namespace kelo::rtc {

namespace {
PeerConnection::Factory& factory() {
  static PeerConnection::Factory f;
  return f;
}
}  // namespace

void PeerConnection::setFactory(Factory f) { factory() = std::move(f); }

std::unique_ptr<PeerConnection> PeerConnection::create(const QVariantMap& configuration) {
  if (factory()) return factory()(configuration);
  if (!WebRTC::initialized()) gst_init(nullptr, nullptr);
  return std::make_unique<PeerConnectionGst>(configuration);
}

namespace {

// "stun:host:port" (or "stun://host:port") as webrtcbin wants it; empty for anything else.
QString stunServer(const QVariantMap& configuration) {
  for (const QVariant& server : configuration.value(QStringLiteral("iceServers")).toList()) {
    const QVariant urls = server.toMap().value(QStringLiteral("urls"));
    QStringList list = urls.typeId() == QMetaType::QString ? QStringList{urls.toString()} : urls.toStringList();
    for (const QString& url : list) {
      if (url.startsWith(QLatin1String("stun://"))) return url;
      if (url.startsWith(QLatin1String("stun:"))) return QStringLiteral("stun://") + url.mid(5);
    }
  }
  return QString();
}

// The socket the media goes over, once ICE chose it: buffers large enough for
// a whole frame's burst of datagrams (see socket_buffers.h). Called on the
// agent's thread, which reads that socket; a pair over a relay has no socket
// of its own.
void onSelectedPair(NiceAgent* agent, guint stream, guint component, NiceCandidate*, NiceCandidate*, gpointer) {
  GSocket* socket = nice_agent_get_selected_socket(agent, stream, component);
  if (!socket) return;
  const SocketBuffers buffers = growSocketBuffers(g_socket_get_fd(socket));
  qCDebug(lcRtc) << "ICE socket buffers: receive" << buffers.receive << "send" << buffers.send << "bytes";
  g_object_unref(socket);
}

// The data channels' SCTP packets, read where they leave the SCTP encoder and
// where the decoder takes them (both in the clear), and each message held at
// the encoder's input until it fits the send window (see sctp_send_window.h).
// The message waits no longer than the encoder itself would before it tries
// again, so a window that hears no acknowledgement is no worse than none.
constexpr auto kSctpEntryPatience = std::chrono::milliseconds(100);

using WindowRef = std::shared_ptr<SctpSendWindow>;

void releaseWindow(gpointer p) { delete static_cast<WindowRef*>(p); }

template <void (SctpSendWindow::*Read)(const std::uint8_t*, std::size_t)>
GstPadProbeReturn readSctpPacket(GstPad*, GstPadProbeInfo* info, gpointer p) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    ((**static_cast<WindowRef*>(p)).*Read)(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn enterSctpMessage(GstPad*, GstPadProbeInfo* info, gpointer p) {
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info))
    (*static_cast<WindowRef*>(p))->enter(std::int64_t(gst_buffer_get_size(buffer)), kSctpEntryPatience);
  return GST_PAD_PROBE_OK;
}

void probe(GstPad* pad, GstPadProbeCallback callback, const WindowRef& window) {
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, callback, new WindowRef(window), releaseWindow);
}

void onSctpEncoderPad(GstElement*, GstPad* pad, gpointer p) {
  if (GST_PAD_IS_SINK(pad)) probe(pad, enterSctpMessage, *static_cast<WindowRef*>(p));
}

// Called as webrtcbin builds its SCTP transport, on whichever thread does.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer p) {
  const WindowRef& window = *static_cast<WindowRef*>(p);
  GstElementFactory* factory = gst_element_get_factory(element);
  const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
  if (std::strcmp(name, "sctpenc") == 0) {
    if (GstPad* src = gst_element_get_static_pad(element, "src")) {
      probe(src, readSctpPacket<&SctpSendWindow::sent>, window);
      gst_object_unref(src);
    }
    // One sink pad per stream, requested as channels open.
    g_signal_connect_data(element, "pad-added", G_CALLBACK(onSctpEncoderPad), new WindowRef(window),
                          [](gpointer q, GClosure*) { releaseWindow(q); }, GConnectFlags(0));
    GstIterator* pads = gst_element_iterate_sink_pads(element);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
      probe(GST_PAD(g_value_get_object(&item)), enterSctpMessage, window);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
  } else if (std::strcmp(name, "sctpdec") == 0) {
    if (GstPad* sink = gst_element_get_static_pad(element, "sink")) {
      probe(sink, readSctpPacket<&SctpSendWindow::received>, window);
      gst_object_unref(sink);
    }
  }
}

// libnice ignores loopback addresses. Give it the machine's addresses, and
// 127.0.0.1 when there is nothing else (or KELO_ICE_LOOPBACK_ONLY is set), so
// that peers still meet on a loopback-only network. Returns the agent, or
// none.
GstRef<NiceAgent> configureIce(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return {};
  g_object_set(ice, "ice-tcp", FALSE, nullptr);
  NiceAgent* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  if (agent) {
    // Benchmarks and tests keep every packet on loopback, namespace or not.
    GList* ips = qEnvironmentVariableIsSet("KELO_ICE_LOOPBACK_ONLY") ? nullptr : nice_interfaces_get_local_ips(FALSE);
    int added = 0;
    for (GList* l = ips; l; l = l->next) {
      NiceAddress address;
      if (nice_address_set_from_string(&address, static_cast<const char*>(l->data)) &&
          nice_agent_add_local_address(agent, &address))
        ++added;
    }
    g_list_free_full(ips, g_free);
    if (added == 0) {
      NiceAddress loopback;
      nice_address_set_from_string(&loopback, "127.0.0.1");
      nice_agent_add_local_address(agent, &loopback);
    }
  }
  g_object_unref(ice);
  if (agent) g_signal_connect(agent, "new-selected-pair-full", G_CALLBACK(onSelectedPair), nullptr);
  return GstRef<NiceAgent>::adopt(agent);
}

GstSDPMessage* parseSdp(const QString& text) {
  GstSDPMessage* msg = nullptr;
  if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &msg) != GST_SDP_OK || !msg) {
    if (msg) gst_sdp_message_free(msg);
    throw RtcError("the session description does not parse");
  }
  return msg;
}

QString sdpDirection(const GstSDPMedia* media) {
  for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"})
    if (gst_sdp_media_get_attribute_val(media, d)) return QString::fromLatin1(d);
  return QStringLiteral("sendrecv");
}

}  // namespace

PeerConnectionGst::PeerConnectionGst(const QVariantMap& configuration) : bridge_(std::make_shared<GstBridge>(this)) {
  const QString semantics = configuration.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  if (semantics != QLatin1String("unified-plan")) throw RtcError("only unified-plan SDP is supported");
  pipeline_ = GstRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  if (!webrtc_) throw RtcError("webrtcbin is not installed");
  gst_bin_add(GST_BIN(pipeline_.get()), webrtc_);

  const QString bundle = configuration.value(QStringLiteral("bundlePolicy"), QStringLiteral("balanced")).toString();
  gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy",
                          bundle == QLatin1String("max-bundle")   ? "max-bundle"
                          : bundle == QLatin1String("max-compat") ? "max-compat"
                                                                  : "balanced");
  const QString stun = stunServer(configuration);
  if (!stun.isEmpty()) g_object_set(webrtc_, "stun-server", stun.toUtf8().constData(), nullptr);
  // No added jitter-buffer delay: frames are shown as soon as they are decoded.
  g_object_set(webrtc_, "latency", guint(0), nullptr);
  agent_ = configureIce(webrtc_);
  sctpWindowHandler_ = g_signal_connect_data(webrtc_, "deep-element-added", G_CALLBACK(onElementAdded),
                                             new WindowRef(sctpWindow_),
                                             [](gpointer q, GClosure*) { releaseWindow(q); }, GConnectFlags(0));

  context_ = std::make_shared<PeerContext>();
  context_->bridge = bridge_;
  context_->sender = channelSender_;
  context_->pipeline = GstRef<GstElement>::share(pipeline_.get());
  handlers_ = connectPeerCallbacks(webrtc_, context_);

  GstBus* bus = gst_element_get_bus(pipeline_.get());
  gst_bus_set_sync_handler(bus, logPeerBusMessage, nullptr, nullptr);
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    shutdown();
    throw RtcError("the peer connection's pipeline does not start");
  }
  startProbe();
}

PeerConnectionGst::~PeerConnectionGst() { shutdown(); }

void PeerConnectionGst::trackWait(const PromiseWait& wait) {
  std::erase_if(waits_, [](const auto& w) { return w.expired(); });
  waits_.push_back(wait.state());
}

QCoro::Task<SessionDescription> PeerConnectionGst::createDescription(const char* signal, const char* field,
                                                                      QString type) {
  if (closed_) throw RtcError("the peer connection is closed");
  QPointer<PeerConnectionGst> self(this);
  PromiseWait wait;
  trackWait(wait);
  g_signal_emit_by_name(webrtc_, signal, nullptr, wait.promise());
  const GstStructure* reply = co_await wait.reply();
  if (!self || closed_) throw RtcError("the peer connection is closed");
  GstWebRTCSessionDescription* description = nullptr;
  if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr) ||
      !description) {
    throw RtcError(std::string("no ") + field + " was created");
  }
  gchar* text = gst_sdp_message_as_text(description->sdp);
  SessionDescription out{type, QString::fromUtf8(text)};
  qCDebug(lcRtc).noquote() << "created" << type << out.sdp;
  g_free(text);
  gst_webrtc_session_description_free(description);
  co_return out;
}

QCoro::Task<SessionDescription> PeerConnectionGst::createOffer() {
  if (closed_) throw RtcError("the peer connection is closed");
  // A section the peer opened has no codec preferences of ours; webrtcbin
  // cannot offer it again without them.
  GArray* array = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &array);
  if (!array || array->len == 0) {
    // webrtcbin 1.22 crashes when media is added by a later offer to a
    // session whose first section carries data only (its bundled RTP session
    // has no media section). A video section that only receives keeps the
    // first section a media one; a track added later takes it over.
    GstCaps* caps = codecs::preferenceCaps(QStringLiteral("video"), RtpSender::getCapabilities(QStringLiteral("video")).codecs);
    GstWebRTCRTPTransceiver* placeholder = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &placeholder);
    gst_caps_unref(caps);
    if (placeholder) gst_object_unref(placeholder);
    if (array) g_array_unref(array);
    array = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &array);
  }
  for (guint i = 0; array && i < array->len; ++i) {
    auto* t = g_array_index(array, GstWebRTCRTPTransceiver*, i);
    GstCaps* current = nullptr;
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(t, "codec-preferences", &current, "kind", &kind, nullptr);
    if (current) {
      gst_caps_unref(current);
      continue;
    }
    const QString k = kind == GST_WEBRTC_KIND_AUDIO ? QStringLiteral("audio")
                      : kind == GST_WEBRTC_KIND_VIDEO ? QStringLiteral("video")
                                                      : QString();
    if (k.isEmpty()) continue;
    GstCaps* caps = codecs::preferenceCaps(k, RtpSender::getCapabilities(k).codecs);
    g_object_set(t, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
  }
  if (array) g_array_unref(array);
  co_return co_await createDescription("create-offer", "offer", QStringLiteral("offer"));
}

QCoro::Task<SessionDescription> PeerConnectionGst::createAnswer() {
  return createDescription("create-answer", "answer", QStringLiteral("answer"));
}

QCoro::Task<> PeerConnectionGst::setDescription(const char* signal, SessionDescription description, bool local) {
  if (closed_) throw RtcError("the peer connection is closed");
  GstWebRTCSDPType type;
  if (description.type == QLatin1String("offer"))
    type = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (description.type == QLatin1String("answer"))
    type = GST_WEBRTC_SDP_TYPE_ANSWER;
  else if (description.type == QLatin1String("pranswer"))
    type = GST_WEBRTC_SDP_TYPE_PRANSWER;
  else
    throw RtcError("unknown description type");
  GstSDPMessage* sdp = parseSdp(description.sdp);
  GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
  QPointer<PeerConnectionGst> self(this);
  PromiseWait wait;
  trackWait(wait);
  g_signal_emit_by_name(webrtc_, signal, desc, wait.promise());
  gst_webrtc_session_description_free(desc);
  co_await wait.reply();
  if (!self || closed_) throw RtcError("the peer connection is closed");
  (local ? local_ : remote_) = description;
  linkSenders();
}

QCoro::Task<> PeerConnectionGst::setLocalDescription(SessionDescription description) {
  return setDescription("set-local-description", std::move(description), true);
}

QCoro::Task<> PeerConnectionGst::setRemoteDescription(SessionDescription description) {
  return setDescription("set-remote-description", std::move(description), false);
}

QCoro::Task<> PeerConnectionGst::addIceCandidate(IceCandidate candidate) {
  if (closed_) throw RtcError("the peer connection is closed");
  if (!candidate.candidate || candidate.candidate->isEmpty()) co_return;  // end of the peer's candidates
  int index = candidate.sdpMLineIndex.value_or(-1);
  if (index < 0 && candidate.sdpMid && remote_) index = sdp::sectionOfMid(remote_->sdp, *candidate.sdpMid);
  if (index < 0) throw RtcError("the candidate names no media section");
  QByteArray text = candidate.candidate->toUtf8();
  if (!text.startsWith("candidate:") && !text.startsWith("a=")) throw RtcError("not an ICE candidate");
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(index), text.constData());
  co_return;
}

std::shared_ptr<DataChannelGst> PeerConnectionGst::makeChannel(const QString& label, const DataChannelInit& init) {
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), "protocol",
                                            G_TYPE_STRING, init.protocol.toUtf8().constData(), "negotiated",
                                            G_TYPE_BOOLEAN, gboolean(init.negotiated), nullptr);
  if (init.maxRetransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
  if (init.maxPacketLifeTime)
    gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
  if (init.id) gst_structure_set(options, "id", G_TYPE_INT, *init.id, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.toUtf8().constData(), options, &channel);
  gst_structure_free(options);
  if (!channel) throw RtcError("the data channel could not be created");
  auto link = DataChannelGst::attach(channel, bridge_, channelSender_);
  gst_object_unref(channel);
  context_->addLink(link);
  auto wrapper = std::make_shared<DataChannelGst>(link);
  channels_.push_back(wrapper);
  return wrapper;
}

QCoro::Task<std::shared_ptr<DataChannel>> PeerConnectionGst::createDataChannel(QString label, DataChannelInit init) {
  if (closed_) throw RtcError("the peer connection is closed");
  co_return makeChannel(label, init);
}

void PeerConnectionGst::startProbe() {
  DataChannelInit init;
  init.ordered = false;
  init.maxRetransmits = 0;
  init.negotiated = true;
  init.id = RttProbe::kChannelId;
  try {
    probe_ = std::make_unique<RttProbe>(makeChannel(QStringLiteral("rtt"), init));
  } catch (const std::exception& e) {
    qCWarning(lcRtc) << "no round-trip probe:" << e.what();
  }
}

void PeerConnectionGst::onLocalCandidate(int mlineIndex, const QString& text) {
  if (closed_) return;
  IceCandidate event;
  if (text.isEmpty()) {
    if (gatheringDone_) return;
    gatheringDone_ = true;
  } else {
    event.candidate = text.startsWith(QLatin1String("a=")) ? text.mid(2) : text;
    event.sdpMLineIndex = mlineIndex;
    const QString mid = local_ ? sdp::midOfSection(local_->sdp, mlineIndex) : QString();
    if (!mid.isEmpty()) event.sdpMid = mid;
  }
  Q_EMIT iceCandidate(event);
}

void PeerConnectionGst::onGathering(bool complete) {
  if (closed_) return;
  if (!complete) {
    gatheringDone_ = false;
  } else if (!gatheringDone_) {
    gatheringDone_ = true;
    Q_EMIT iceCandidate(IceCandidate{});
  }
}

void PeerConnectionGst::onChannel(std::shared_ptr<DataChannelGst::Link> link) {
  if (closed_) return;
  auto wrapper = std::make_shared<DataChannelGst>(link);
  channels_.push_back(wrapper);
  Q_EMIT dataChannel(wrapper);
}

QCoro::Task<std::shared_ptr<RtpSender>> PeerConnectionGst::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                                    std::shared_ptr<MediaStream> stream) {
  if (closed_) throw RtcError("the peer connection is closed");
  auto local = std::dynamic_pointer_cast<TrackGst>(track);
  if (!local || local->remote()) throw RtcError("addTrack: not a local track");
  for (const auto& s : senders_)
    if (s->track() == track) throw RtcError("addTrack: the track is already sent");
  GstPad* pad = gst_element_request_pad_simple(webrtc_, "sink_%u");
  if (!pad) throw RtcError("no sink pad for the track");
  if (stream && g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid"))
    g_object_set(pad, "msid", stream->id().toUtf8().constData(), nullptr);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (!transceiver) {
    gst_element_release_request_pad(webrtc_, pad);
    gst_object_unref(pad);
    throw RtcError("no transceiver for the track");
  }
  g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
  GstCaps* caps = codecs::preferenceCaps(local->kind(), RtpSender::getCapabilities(local->kind()).codecs);
  g_object_set(transceiver, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  auto sender = std::make_shared<RtpSenderGst>(pipeline_.get(), GstRef<GstPad>::adopt(pad),
                                               GstRef<GstWebRTCRTPTransceiver>::adopt(transceiver), local->kind(), local);
  senders_.push_back(sender);
  transceivers_[transceiver] = std::make_shared<RtpTransceiverGst>(transceiver, sender);
  co_return sender;
}

QCoro::Task<QList<std::shared_ptr<RtpTransceiver>>> PeerConnectionGst::getTransceivers() {
  if (closed_) throw RtcError("the peer connection is closed");
  GArray* array = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &array);
  QList<std::shared_ptr<RtpTransceiver>> out;
  if (array) {
    for (guint i = 0; i < array->len; ++i) {
      auto* t = g_array_index(array, GstWebRTCRTPTransceiver*, i);
      auto& wrapper = transceivers_[t];
      if (!wrapper) wrapper = std::make_shared<RtpTransceiverGst>(t, nullptr);
      out << wrapper;
    }
    g_array_unref(array);
  }
  co_return out;
}

void PeerConnectionGst::linkSenders() {
  if (!local_ || !remote_) return;
  const SessionDescription& answer = local_->type == QLatin1String("answer") ? *local_ : *remote_;
  if (answer.type != QLatin1String("answer")) return;
  GstSDPMessage* answerSdp = parseSdp(answer.sdp);
  GstSDPMessage* localSdp = parseSdp(local_->sdp);
  for (const auto& sender : senders_) {
    if (sender->linked()) continue;
    guint index = G_MAXUINT;
    g_object_get(sender->transceiver(), "mlineindex", &index, nullptr);
    if (index >= gst_sdp_message_medias_len(answerSdp) || index >= gst_sdp_message_medias_len(localSdp)) continue;
    const GstSDPMedia* media = gst_sdp_message_get_media(answerSdp, index);
    const QString direction = sdpDirection(gst_sdp_message_get_media(localSdp, index));
    if (gst_sdp_media_get_port(media) == 0 || gst_sdp_media_formats_len(media) == 0) continue;
    if (direction == QLatin1String("recvonly") || direction == QLatin1String("inactive")) continue;
    const int pt = atoi(gst_sdp_media_get_format(media, 0));
    GstCaps* caps = gst_sdp_media_get_caps_from_media(media, pt);
    if (!caps) continue;
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_set_name(s, "application/x-rtp");
    gst_structure_set(s, "payload", G_TYPE_INT, pt, nullptr);
    const QString name = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    qCDebug(lcRtc) << "sending" << sender->kind() << "as" << name << "payload" << pt;
    sender->link(name, caps);
    gst_caps_unref(caps);
  }
  gst_sdp_message_free(answerSdp);
  gst_sdp_message_free(localSdp);
}

void PeerConnectionGst::onIncoming(std::shared_ptr<IncomingMedia> incoming, QString mid) {
  if (closed_) return;
  auto track = std::make_shared<TrackGst>(incoming->kind, true, QVariantMap{});
  // The stream the peer named for this section.
  QString streamId = remote_ ? sdp::streamOfMid(remote_->sdp, mid) : QString();
  if (streamId.isEmpty() || streamId == QLatin1String("-")) streamId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto& stream = remoteStreams_[streamId];
  if (!stream) stream = std::make_shared<MediaStream>(streamId);
  stream->addTrack(track);
  {
    std::lock_guard lock(incoming->mutex);
    incoming->track = track;
  }
  Q_EMIT this->track(TrackEvent{track, {stream}});
}

void PeerConnectionGst::onState(PeerConnectionState state) {
  if (closed_ || state == state_) return;
  state_ = state;
  // A still screen sends nothing after the frame it gave when the track was
  // attached, and that one may have gone before the connection could carry
  // it. Nor is "connected" here proof that the peer can read media yet: its
  // side of the DTLS handshake may finish a moment later, and until it does
  // it drops what arrives. The peer makes the track only when RTP arrives, so
  // it cannot ask for a frame itself: every video sender gives one now and a
  // few more at growing intervals, which a still screen hardly notices.
  if (state_ == PeerConnectionState::connected) {
    requestFrames();
    for (const int ms : {100, 250, 600, 1500, 3000})
      QTimer::singleShot(ms, this, [this] {
        if (!closed_ && state_ == PeerConnectionState::connected) requestFrames();
      });
  }
  Q_EMIT connectionStateChanged(state_);
}

void PeerConnectionGst::requestFrames() {
  for (const auto& sender : senders_)
    if (sender) sender->requestFrame();
}

QCoro::Task<> PeerConnectionGst::close() {
  if (closed_) co_return;
  const bool connected = state_ == PeerConnectionState::connected;
  stopEvents();
  // Close the channels first, so that the peer learns of it (an SCTP stream
  // reset) rather than waiting for a connection that went silent. While
  // connected, that includes a channel still connecting on this side (its
  // open not yet acknowledged) that the peer may already hold open. The wait
  // for the peer's reset is bounded for a peer that no longer answers.
  std::vector<GstWebRTCDataChannel*> open;
  for (const auto& c : channels_) {
    GstWebRTCDataChannel* channel = c->gstChannel();
    GstWebRTCDataChannelState state{};
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN || (connected && state == GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING)) {
      gst_webrtc_data_channel_close(channel);
      open.push_back(channel);
    }
  }
  QPointer<PeerConnectionGst> self(this);
  QElapsedTimer timer;
  timer.start();
  while (!open.empty() && timer.elapsed() < 1000) {
    std::erase_if(open, [](GstWebRTCDataChannel* channel) {
      GstWebRTCDataChannelState state{};
      g_object_get(channel, "ready-state", &state, nullptr);
      return state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    });
    if (open.empty()) break;
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!self) co_return;  // destroyed meanwhile: the destructor released everything
  }
  shutdown();
}

void PeerConnectionGst::stopEvents() {
  if (closed_) return;
  closed_ = true;
  state_ = PeerConnectionState::closed;
  bridge_->detach();
  probe_.reset();
  for (const auto& c : channels_) c->release();
  for (const auto& w : waits_)
    if (auto state = w.lock()) PromiseWait::interrupt(state);
  waits_.clear();
}

void PeerConnectionGst::shutdown() {
  if (!pipeline_) return;
  stopEvents();
  for (const auto& s : senders_) s->detachTrack();
  channelSender_->stop();
  // A message held for the window would hold its streaming thread, and so the
  // pipeline's stop.
  sctpWindow_->open();
  if (sctpWindowHandler_) g_signal_handler_disconnect(webrtc_, sctpWindowHandler_);
  sctpWindowHandler_ = 0;
  // No handler of ours runs any more and no streaming thread is left, so no
  // pad or channel can arrive between taking the lists and releasing them.
  for (gulong id : handlers_) g_signal_handler_disconnect(webrtc_, id);
  handlers_.clear();
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(pipeline_.get());
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);

  std::vector<std::shared_ptr<DataChannelGst::Link>> links;
  std::vector<std::shared_ptr<IncomingMedia>> incoming;
  context_->take(incoming, links);
  for (const auto& l : links) DataChannelGst::detach(*l);
  for (const auto& in : incoming) {
    std::shared_ptr<TrackGst> track;
    {
      std::lock_guard lock(in->mutex);
      track.swap(in->track);
    }
    if (track) track->end();
  }
  transceivers_.clear();
  senders_.clear();
  channels_.clear();
  remoteStreams_.clear();
  agent_.reset();
  webrtc_ = nullptr;
  pipeline_.reset();
}

}  // namespace kelo::rtc
