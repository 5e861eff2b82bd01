#include "rtc/peer_connection_gst.h"

#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include <algorithm>

#include <QDateTime>
#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QUuid>
#include <stdexcept>

#include "rtc/codecs_gst.h"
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

PeerConnectionState stateOf(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::closed;
    default: return PeerConnectionState::initial;
  }
}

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

// libnice ignores loopback addresses. Give it the machine's addresses, and
// 127.0.0.1 when there is nothing else (or KELO_ICE_LOOPBACK_ONLY is set), so
// that peers still meet on a loopback-only network. Returns the agent (a
// reference of the caller's), or null.
NiceAgent* configureIce(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return nullptr;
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
  return agent;
}

QString candidateTypeName(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return QStringLiteral("srflx");
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return QStringLiteral("prflx");
    case NICE_CANDIDATE_TYPE_RELAYED: return QStringLiteral("relay");
    default: return QStringLiteral("host");
  }
}

StatsReport candidateReport(const QString& id, const char* type, const NiceCandidate* c, double now) {
  StatsReport r{id, QString::fromLatin1(type), now, {}};
  gchar text[NICE_ADDRESS_STRING_LEN] = {};
  nice_address_to_string(&c->addr, text);
  r.values[QStringLiteral("candidateType")] = candidateTypeName(c->type);
  r.values[QStringLiteral("address")] = QString::fromLatin1(text);
  r.values[QStringLiteral("port")] = nice_address_get_port(&c->addr);
  r.values[QStringLiteral("protocol")] = c->transport == NICE_CANDIDATE_TRANSPORT_UDP ? QStringLiteral("udp")
                                                                                      : QStringLiteral("tcp");
  r.values[QStringLiteral("priority")] = qint64(c->priority);
  return r;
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

QString camelCase(const char* name) {
  QString out;
  bool upper = false;
  for (const char* p = name; *p; ++p) {
    if (*p == '-' || *p == '_') {
      upper = true;
      continue;
    }
    out += upper ? QChar(*p).toUpper() : QChar(*p);
    upper = false;
  }
  return out;
}

QVariant toVariant(const GValue* v) {
  GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return qint64(g_value_get_uint(v));
  if (t == G_TYPE_INT64) return qint64(g_value_get_int64(v));
  if (t == G_TYPE_UINT64) return qint64(g_value_get_uint64(v));
  if (t == G_TYPE_DOUBLE) return g_value_get_double(v);
  if (t == G_TYPE_FLOAT) return double(g_value_get_float(v));
  if (t == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(v));
  if (t == G_TYPE_STRING) return QString::fromUtf8(g_value_get_string(v) ? g_value_get_string(v) : "");
  if (G_TYPE_IS_ENUM(t)) {
    GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(t));
    GEnumValue* ev = g_enum_get_value(klass, g_value_get_enum(v));
    QString nick = ev ? QString::fromLatin1(ev->value_nick) : QString();
    g_type_class_unref(klass);
    return nick;
  }
  return QVariant();
}

}  // namespace

// Callbacks on webrtcbin's and the streaming threads. User data: the
// connection's context, which outlives every emission (GLib frees it with the
// handler). Everything that touches the connection object is posted.
struct Context {
  std::shared_ptr<GstBridge> bridge;
  std::shared_ptr<ChannelSenderGst> sender;
  PeerConnectionGst* pc;  // used only inside posted calls, on the main thread
  GstElement* pipeline;
};

struct PeerConnectionCallbacks {
  static Context& ctx(gpointer p) { return sharedData<Context>(p); }

  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer p) {
    auto& c = ctx(p);
    QString text = QString::fromUtf8(candidate ? candidate : "");
    PeerConnectionGst* pc = c.pc;
    c.bridge->post([pc, mline, text] {
      if (pc->closed_) return;
      IceCandidate event;
      if (text.isEmpty()) {
        if (pc->gatheringDone_) return;
        pc->gatheringDone_ = true;
      } else {
        event.candidate = text.startsWith(QLatin1String("a=")) ? text.mid(2) : text;
        event.sdpMLineIndex = int(mline);
        QString mid = pc->midOf(int(mline));
        if (!mid.isEmpty()) event.sdpMid = mid;
      }
      Q_EMIT pc->iceCandidate(event);
    });
  }

  static void onGathering(GstElement* webrtc, GParamSpec*, gpointer p) {
    GstWebRTCICEGatheringState state{};
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    auto& c = ctx(p);
    PeerConnectionGst* pc = c.pc;
    c.bridge->post([pc, state] {
      if (pc->closed_) return;
      if (state == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING) {
        pc->gatheringDone_ = false;
      } else if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE && !pc->gatheringDone_) {
        pc->gatheringDone_ = true;
        Q_EMIT pc->iceCandidate(IceCandidate{});
      }
    });
  }

  static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer p) {
    GstWebRTCPeerConnectionState state{};
    g_object_get(webrtc, "connection-state", &state, nullptr);
    auto& c = ctx(p);
    PeerConnectionGst* pc = c.pc;
    PeerConnectionState next = stateOf(state);
    c.bridge->post([pc, next] {
      if (!pc->closed_) pc->onState(next);
    });
  }

  static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer p) {
    auto& c = ctx(p);
    auto link = DataChannelGst::attach(channel, c.bridge, c.sender);
    PeerConnectionGst* pc = c.pc;
    c.bridge->post([pc, link] {
      if (!pc->closed_) pc->onChannel(link);
    });
    // Remembered here too, so that a channel whose wrapper never came is still released.
    std::lock_guard lock(pc->mutex_);
    pc->links_.push_back(link);
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer p) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    auto& incoming = sharedData<PeerConnectionGst::Incoming>(p);
    std::shared_ptr<TrackGst> track;
    {
      std::lock_guard lock(incoming.mutex);
      track = incoming.track;
    }
    if (track) track->deliver(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  static void onPadAdded(GstElement*, GstPad* pad, gpointer p) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto& c = ctx(p);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
    const QString name = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    auto incoming = std::make_shared<PeerConnectionGst::Incoming>();
    incoming->kind = media;
    incoming->mimeType = name == QLatin1String("OPUS") ? QStringLiteral("audio/opus") : media + QLatin1Char('/') + name;
    gst_structure_get_uint(s, "ssrc", &incoming->ssrc);
    gst_caps_unref(caps);

    const QString description = codecs::receiveBranch(name);
    GError* error = nullptr;
    GstElement* bin = description.isEmpty() ? nullptr
                                            : gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
      qCWarning(lcRtc) << "no decoder for" << name << (error ? error->message : "");
      g_clear_error(&error);
      bin = gst_element_factory_make("fakesink", nullptr);
      g_object_set(bin, "async", FALSE, "sync", FALSE, nullptr);
    } else {
      GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
      auto* holder = new std::shared_ptr<PeerConnectionGst::Incoming>(incoming);
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = onSample;
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, holder,
                                 [](gpointer d) { delete static_cast<std::shared_ptr<PeerConnectionGst::Incoming>*>(d); });
      gst_object_unref(sink);
    }
    gst_bin_add(GST_BIN(c.pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) qCWarning(lcRtc) << "cannot link the" << name << "receiver";
    gst_object_unref(sinkPad);

    QString mid;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
      gchar* m = nullptr;
      g_object_get(transceiver, "mid", &m, nullptr);
      mid = QString::fromUtf8(m ? m : "");
      g_free(m);
      gst_object_unref(transceiver);
    }
    PeerConnectionGst* pc = c.pc;
    {
      std::lock_guard lock(pc->mutex_);
      pc->incoming_.push_back(incoming);
    }
    c.bridge->post([pc, incoming, mid] {
      if (!pc->closed_) pc->onIncoming(incoming, mid);
    });
  }

  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer) {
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
};

PeerConnectionGst::PeerConnectionGst(const QVariantMap& configuration) : bridge_(std::make_shared<GstBridge>(this)) {
  const QString semantics = configuration.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  if (semantics != QLatin1String("unified-plan")) throw RtcError("only unified-plan SDP is supported");
  pipeline_ = gst_pipeline_new(nullptr);
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  if (!webrtc_) {
    gst_object_unref(pipeline_);
    throw RtcError("webrtcbin is not installed");
  }
  gst_bin_add(GST_BIN(pipeline_), webrtc_);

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

  auto context = std::make_shared<Context>(Context{bridge_, channelSender_, this, pipeline_});
  connectShared(webrtc_, "on-ice-candidate", G_CALLBACK(PeerConnectionCallbacks::onIceCandidate), context);
  connectShared(webrtc_, "notify::ice-gathering-state", G_CALLBACK(PeerConnectionCallbacks::onGathering), context);
  connectShared(webrtc_, "notify::connection-state", G_CALLBACK(PeerConnectionCallbacks::onConnectionState), context);
  connectShared(webrtc_, "on-data-channel", G_CALLBACK(PeerConnectionCallbacks::onDataChannel), context);
  connectShared(webrtc_, "pad-added", G_CALLBACK(PeerConnectionCallbacks::onPadAdded), context);

  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, PeerConnectionCallbacks::onBusMessage, nullptr, nullptr);
  gst_object_unref(bus);

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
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

QString PeerConnectionGst::midOf(int mlineIndex) const {
  if (!local_) return QString();
  int index = -1;
  for (const QString& line : local_->sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("m="))) ++index;
    if (index == mlineIndex && line.startsWith(QLatin1String("a=mid:"))) return line.mid(6).trimmed();
  }
  return QString();
}

QCoro::Task<> PeerConnectionGst::addIceCandidate(IceCandidate candidate) {
  if (closed_) throw RtcError("the peer connection is closed");
  if (!candidate.candidate || candidate.candidate->isEmpty()) co_return;  // end of the peer's candidates
  int index = candidate.sdpMLineIndex.value_or(-1);
  if (index < 0 && candidate.sdpMid && remote_) {
    int i = -1;
    for (const QString& line : remote_->sdp.split(QStringLiteral("\r\n"))) {
      if (line.startsWith(QLatin1String("m="))) ++i;
      if (line == QLatin1String("a=mid:") + *candidate.sdpMid) {
        index = i;
        break;
      }
    }
  }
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
  {
    std::lock_guard lock(mutex_);
    links_.push_back(link);
  }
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

void PeerConnectionGst::onChannel(std::shared_ptr<DataChannelGst::Link> link) {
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
  auto sender = std::make_shared<RtpSenderGst>(pipeline_, pad, transceiver, local->kind(), local);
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

void PeerConnectionGst::onIncoming(std::shared_ptr<Incoming> incoming, QString mid) {
  QVariantMap settings;
  auto track = std::make_shared<TrackGst>(incoming->kind, true, settings);
  // The stream the peer named for this section ("a=msid:<stream> <track>").
  QString streamId;
  if (remote_) {
    bool inSection = false;
    for (const QString& line : remote_->sdp.split(QStringLiteral("\r\n"))) {
      if (line.startsWith(QLatin1String("m="))) inSection = false;
      if (line == QLatin1String("a=mid:") + mid) inSection = true;
      if (inSection && line.startsWith(QLatin1String("a=msid:"))) {
        streamId = line.mid(7).section(QLatin1Char(' '), 0, 0);
        break;
      }
      const int at = line.indexOf(QLatin1String(" msid:"));
      if (inSection && line.startsWith(QLatin1String("a=ssrc:")) && at > 0) {
        streamId = line.mid(at + 6).section(QLatin1Char(' '), 0, 0);
        break;
      }
    }
  }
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
  if (state == state_) return;
  state_ = state;
  Q_EMIT connectionStateChanged(state_);
}

QCoro::Task<QList<StatsReport>> PeerConnectionGst::getStats() {
  if (closed_) throw RtcError("the peer connection is closed");
  QPointer<PeerConnectionGst> self(this);
  PromiseWait wait;
  trackWait(wait);
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, wait.promise());
  const GstStructure* reply = co_await wait.reply();
  if (!self || closed_) throw RtcError("the peer connection is closed");
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  QList<StatsReport> reports;
  if (reply) {
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
      const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
      if (G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
      const GstStructure* s = gst_value_get_structure(v);
      StatsReport report;
      report.timestamp = now;
      const int m = gst_structure_n_fields(s);
      for (int j = 0; j < m; ++j) {
        const char* field = gst_structure_nth_field_name(s, j);
        QVariant value = toVariant(gst_structure_get_value(s, field));
        if (qstrcmp(field, "type") == 0)
          report.type = value.toString();
        else if (qstrcmp(field, "id") == 0)
          report.id = value.toString();
        else if (qstrcmp(field, "timestamp") != 0 && value.isValid())
          report.values[camelCase(field)] = value;
      }
      if (!report.id.isEmpty()) reports << report;
    }
  }

  // What GStreamer leaves out, computed from what this connection saw.
  std::vector<std::shared_ptr<Incoming>> incoming;
  {
    std::lock_guard lock(mutex_);
    incoming = incoming_;
  }
  QMap<QString, int> byId;
  for (int i = 0; i < reports.size(); ++i) byId[reports[i].id] = i;
  std::optional<double> rtt;
  QStringList localIds, remoteIds;
  QList<StatsReport> extra;
  auto setCodec = [&](StatsReport& r, const QString& mime, const QString& fallbackId) {
    if (mime.isEmpty()) return;
    QString codecId = r.values.value(QStringLiteral("codecId")).toString();
    if (codecId.isEmpty() || !byId.contains(codecId)) {
      codecId = fallbackId;
      r.values[QStringLiteral("codecId")] = codecId;
      StatsReport codec{codecId, QStringLiteral("codec"), now, {}};
      codec.values[QStringLiteral("mimeType")] = mime;
      extra << codec;
    } else {
      QVariantMap& values = reports[byId[codecId]].values;
      if (values.value(QStringLiteral("mimeType")).toString().isEmpty()) values[QStringLiteral("mimeType")] = mime;
    }
  };
  for (StatsReport& r : reports) {
    if (r.type == QLatin1String("inbound-rtp")) {
      const guint ssrc = guint(r.values.value(QStringLiteral("ssrc")).toLongLong());
      for (const auto& in : incoming) {
        if (in->ssrc != ssrc) continue;
        r.values[QStringLiteral("kind")] = in->kind;
        r.values[QStringLiteral("mediaType")] = in->kind;
        std::shared_ptr<TrackGst> track;
        {
          std::lock_guard lock(in->mutex);
          track = in->track;
        }
        if (track && in->kind == QLatin1String("video")) {
          auto& c = track->counter();
          r.values[QStringLiteral("framesDecoded")] = c.frames();
          r.values[QStringLiteral("framesPerSecond")] = c.framesPerSecond();
          if (c.width() > 0) {
            r.values[QStringLiteral("frameWidth")] = c.width();
            r.values[QStringLiteral("frameHeight")] = c.height();
          }
        }
        if (track) r.values[QStringLiteral("trackIdentifier")] = track->id();
        setCodec(r, in->mimeType, QStringLiteral("codec-in-%1").arg(ssrc));
      }
    } else if (r.type == QLatin1String("outbound-rtp")) {
      const guint ssrc = guint(r.values.value(QStringLiteral("ssrc")).toLongLong());
      for (const auto& s : senders_) {
        if (!s->linked() || s->ssrc() != ssrc) continue;
        r.values[QStringLiteral("kind")] = s->kind();
        r.values[QStringLiteral("mediaType")] = s->kind();
        if (s->kind() == QLatin1String("video")) {
          r.values[QStringLiteral("framesEncoded")] = s->sent().frames();
          r.values[QStringLiteral("framesPerSecond")] = s->sent().framesPerSecond();
          r.values[QStringLiteral("frameWidth")] = s->sent().width();
          r.values[QStringLiteral("frameHeight")] = s->sent().height();
        }
        setCodec(r, s->codecMimeType(), QStringLiteral("codec-out-%1").arg(ssrc));
      }
    } else if (r.type == QLatin1String("remote-inbound-rtp")) {
      bool ok = false;
      double v = r.values.value(QStringLiteral("roundTripTime")).toDouble(&ok);
      if (ok && v > 0) rtt = rtt ? qMax(*rtt, v) : v;
    } else if (r.type == QLatin1String("candidate-pair")) {
      localIds << r.values.value(QStringLiteral("localCandidateId")).toString();
      remoteIds << r.values.value(QStringLiteral("remoteCandidateId")).toString();
    }
  }
  // The media path's round trip from RTCP where this side sends media, else
  // the data channel probe's.
  if (!rtt && probe_) rtt = probe_->roundTripSeconds();
  const bool connected = state_ == PeerConnectionState::connected;
  for (StatsReport& r : reports) {
    if (r.type == QLatin1String("candidate-pair")) {
      r.values[QStringLiteral("state")] = connected ? QStringLiteral("succeeded") : QStringLiteral("in-progress");
      r.values[QStringLiteral("nominated")] = connected;
      r.values[QStringLiteral("selected")] = connected;
      if (rtt) r.values[QStringLiteral("currentRoundTripTime")] = *rtt;
    } else if (r.type == QLatin1String("local-candidate") || r.type == QLatin1String("remote-candidate")) {
      // GStreamer swaps the two types; the pair's ids say which is which.
      if (localIds.contains(r.id))
        r.type = QStringLiteral("local-candidate");
      else if (remoteIds.contains(r.id))
        r.type = QStringLiteral("remote-candidate");
    }
  }
  // GStreamer reports the ICE pair only alongside RTP statistics; a session
  // that carries no media yet (data channels only) gets it from libnice.
  const bool hasPair = std::any_of(reports.begin(), reports.end(),
                                   [](const StatsReport& r) { return r.type == QLatin1String("candidate-pair"); });
  if (!hasPair && connected) extra += selectedPairReports(now, rtt);
  reports += extra;
  co_return reports;
}

QList<StatsReport> PeerConnectionGst::selectedPairReports(double now, std::optional<double> rtt) const {
  if (!agent_) return {};
  // webrtcbin numbers its ICE streams from 1; with bundling there is one.
  for (guint stream = 1; stream <= 16; ++stream) {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!nice_agent_get_selected_pair(agent_, stream, 1, &local, &remote) || !local || !remote) continue;
    const QString localId = QStringLiteral("ice-local-%1").arg(stream);
    const QString remoteId = QStringLiteral("ice-remote-%1").arg(stream);
    StatsReport pair{QStringLiteral("ice-pair-%1").arg(stream), QStringLiteral("candidate-pair"), now, {}};
    pair.values[QStringLiteral("state")] = QStringLiteral("succeeded");
    pair.values[QStringLiteral("nominated")] = true;
    pair.values[QStringLiteral("selected")] = true;
    pair.values[QStringLiteral("localCandidateId")] = localId;
    pair.values[QStringLiteral("remoteCandidateId")] = remoteId;
    if (rtt) pair.values[QStringLiteral("currentRoundTripTime")] = *rtt;
    return {pair, candidateReport(localId, "local-candidate", local, now),
            candidateReport(remoteId, "remote-candidate", remote, now)};
  }
  return {};
}

QCoro::Task<> PeerConnectionGst::close() {
  if (closed_) co_return;
  stopEvents();
  // Close the open channels first, so that the peer learns of it (an SCTP
  // stream reset) rather than waiting for a connection that went silent.
  std::vector<GstWebRTCDataChannel*> open;
  for (const auto& c : channels_) {
    GstWebRTCDataChannel* channel = c->gstChannel();
    GstWebRTCDataChannelState state{};
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
      gst_webrtc_data_channel_close(channel);
      open.push_back(channel);
    }
  }
  QPointer<PeerConnectionGst> self(this);
  QElapsedTimer timer;
  timer.start();
  while (!open.empty() && timer.elapsed() < 200) {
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
  std::vector<std::shared_ptr<DataChannelGst::Link>> links;
  std::vector<std::shared_ptr<Incoming>> incoming;
  {
    std::lock_guard lock(mutex_);
    links.swap(links_);
    incoming.swap(incoming_);
  }
  for (const auto& l : links) DataChannelGst::detach(*l);
  channelSender_->stop();
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  webrtc_ = nullptr;
  if (agent_) g_object_unref(agent_);
  agent_ = nullptr;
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
}

}  // namespace kelo::rtc
