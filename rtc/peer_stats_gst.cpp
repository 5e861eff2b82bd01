// Statistics of a peer connection: GStreamer's reports under their W3C
// names, completed with what this connection saw itself.
#include <nice/agent.h>

#include <algorithm>

#include <QDateTime>
#include <QPointer>

#include "rtc/peer_connection_gst.h"

namespace kelo::rtc {

namespace {

// Maps libnice's candidate type to its W3C candidateType string; host, and any type not listed
// here, yields "host".
QString candidateTypeName(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return QStringLiteral("srflx");
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return QStringLiteral("prflx");
    case NICE_CANDIDATE_TYPE_RELAYED: return QStringLiteral("relay");
    default: return QStringLiteral("host");
  }
}

// Builds one candidate report from a libnice candidate: the address as text, its port, "udp" for
// UDP transport and "tcp" for any other, and the priority widened to qint64 so the QVariant keeps
// the whole unsigned value. The type string is used verbatim, so the caller decides whether the
// report is local or remote.
StatsReport candidateReport(const QString& id, const char* type, const NiceCandidate* c, double now) {
  StatsReport r{id, QString::fromLatin1(type), now, {}};
  // Zeroed buffer of libnice's longest address text, for nice_address_to_string to fill.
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

// Turns GStreamer's dashed or underscored field names into W3C camel case by dropping every '-' or
// '_' and upper-casing the character after it: "packets-received" becomes "packetsReceived". A run
// of separators upper-cases only the next character, and a trailing one just disappears.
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

// Converts one stats field to a QVariant. Unsigned 32-bit values widen to qint64, floats become
// double, a null string becomes an empty QString and an enum becomes its nick. Every other type,
// nested structures included, gives an invalid QVariant, which getStats leaves out.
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
    // The class reference keeps the enum class loaded while the value is looked up; it is dropped
    // only after the nick has been copied into a QString.
    GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(t));
    GEnumValue* ev = g_enum_get_value(klass, g_value_get_enum(v));
    QString nick = ev ? QString::fromLatin1(ev->value_nick) : QString();
    g_type_class_unref(klass);
    return nick;
  }
  return QVariant();
}

}  // namespace

// Asks webrtcbin for its statistics through a promise and waits without blocking. Each field of
// the reply that holds a structure becomes one StatsReport, with its own "id" and "type" moved
// into the report's members and its other fields renamed to camel case. Every report gets the same
// local wall-clock timestamp in milliseconds in place of GStreamer's own.
QCoro::Task<QList<StatsReport>> PeerConnectionGst::getStats() {
  if (closed_) throw RtcError("the peer connection is closed");
  // The QPointer becomes null if the connection is destroyed during the co_await; the check after
  // the wait depends on it.
  QPointer<PeerConnectionGst> self(this);
  PromiseWait wait;
  trackWait(wait);
  // A null pad asks for statistics of the whole connection, not of one pad.
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, wait.promise());
  const GstStructure* reply = co_await wait.reply();
  // The connection can be deleted or closed while the promise is pending; both cases throw the
  // same error before any member is touched.
  if (!self || closed_) throw RtcError("the peer connection is closed");
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  QList<StatsReport> reports;
  if (reply) {
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
      const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
      // Fields that are not nested structures are not reports and are skipped.
      if (G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
      const GstStructure* s = gst_value_get_structure(v);
      StatsReport report;
      report.timestamp = now;
      const int m = gst_structure_n_fields(s);
      for (int j = 0; j < m; ++j) {
        const char* field = gst_structure_nth_field_name(s, j);
        QVariant value = toVariant(gst_structure_get_value(s, field));
        // GStreamer's "timestamp" is dropped in favour of now, and fields that convert to an
        // invalid variant are left out.
        if (qstrcmp(field, "type") == 0)
          report.type = value.toString();
        else if (qstrcmp(field, "id") == 0)
          report.id = value.toString();
        else if (qstrcmp(field, "timestamp") != 0 && value.isValid())
          report.values[camelCase(field)] = value;
      }
      // A report without an id cannot be referred to by other reports and is discarded.
      if (!report.id.isEmpty()) reports << report;
    }
  }
  // Runs even when the reply is null, so the connection's own data can still add reports.
  completeStats(reports, now);
  co_return reports;
}

// Adds what GStreamer's reports lack from the connection's own state. Media reports are matched by
// SSRC: inbound ones against each incoming branch's ssrc, outbound ones against each linked
// sender's payloader SSRC. New codec and ICE reports are collected in extra and appended only at
// the end, so the indexes in byId stay valid while reports is iterated.
void PeerConnectionGst::completeStats(QList<StatsReport>& reports, double now) {
  // A copy of the list taken under the context's lock, so streaming threads that add branches
  // never change what is iterated here.
  const std::vector<std::shared_ptr<IncomingMedia>> incoming = context_->incoming();
  QMap<QString, int> byId;
  // If two reports share an id, the later index wins.
  for (int i = 0; i < reports.size(); ++i) byId[reports[i].id] = i;
  std::optional<double> rtt;
  QStringList localIds, remoteIds;
  QList<StatsReport> extra;
  // Links a media report to a codec report with the given MIME type. If the report's codecId names
  // an existing report, that report gets mimeType only where it has none; otherwise a new codec
  // report under fallbackId is queued, e.g. "codec-in-1234" for inbound SSRC 1234. An empty MIME
  // type changes nothing.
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
      // toVariant stored the SSRC as qint64; it is narrowed back to guint to compare with the
      // branch's.
      const guint ssrc = guint(r.values.value(QStringLiteral("ssrc")).toLongLong());
      for (const auto& in : incoming) {
        if (in->ssrc != ssrc) continue;
        r.values[QStringLiteral("kind")] = in->kind;
        r.values[QStringLiteral("mediaType")] = in->kind;
        std::shared_ptr<TrackGst> track;
        {
          // The shared_ptr is copied under the branch's own mutex because the track is set on
          // another thread; the copy keeps the track alive after the lock is released.
          std::lock_guard lock(in->mutex);
          track = in->track;
        }
        if (track && in->kind == QLatin1String("video")) {
          auto& c = track->counter();
          r.values[QStringLiteral("framesDecoded")] = c.frames();
          r.values[QStringLiteral("framesPerSecond")] = c.framesPerSecond();
          // Frame size is reported only once the counter has a positive width.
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
        // An unlinked sender has no payloader and reports SSRC 0, so it is skipped before its SSRC
        // is compared.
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
      // With several remote-inbound reports, the largest positive round-trip time becomes the
      // connection's.
      if (ok && v > 0) rtt = rtt ? qMax(*rtt, v) : v;
    } else if (r.type == QLatin1String("candidate-pair")) {
      // The ids of every pair's candidates, used below to give the candidate reports their right
      // types.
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
      // State, nominated and selected follow the connection state, not GStreamer's pair; the one
      // rtt value goes into every pair.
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
  // Only a connected session has a selected pair in libnice; its reports join the queued codec
  // reports at the end.
  if (!hasPair && connected) extra += selectedPairReports(now, rtt);
  reports += extra;
}


// Builds a candidate-pair report and its two candidate reports from libnice's selected pair of
// component 1, for the first ICE stream from 1 to 16 that has one. The ids are local to these
// reports: stream 1 gives "ice-pair-1", "ice-local-1" and "ice-remote-1". Without an agent or a
// selected pair the result is empty.
QList<StatsReport> PeerConnectionGst::selectedPairReports(double now, std::optional<double> rtt) const {
  if (!agent_) return {};
  // webrtcbin numbers its ICE streams from 1; with bundling there is one.
  for (guint stream = 1; stream <= 16; ++stream) {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    // A stream with no selected pair, or one whose candidates are null, is skipped and the next id
    // is tried.
    if (!nice_agent_get_selected_pair(agent_.get(), stream, 1, &local, &remote) || !local || !remote) continue;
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

}  // namespace kelo::rtc
