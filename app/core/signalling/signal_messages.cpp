/*
 * Reads and writes the JSON messages of the signalling protocol. Each reader goes through
 * stringSlot, which sorts a key into absent, null, string or another type. requireString accepts
 * only a string; optionalString also accepts absent or null. Both report a reason through fail, so
 * a read returns nullopt at the first key that breaks its rule. Writers start from typed, which
 * sets "t", then fill the other keys; nullable writes JSON null for an empty optional.
 */
#include "app/core/signalling/signal_messages.h"

namespace kelo::signal {

namespace {

// How one key of a message reads: absent, JSON null, a value of the wanted kind,
// or a value of another kind (which makes the reader drop the message).
enum class Slot { absent, null, ok, wrongType };

// *out is written only for a string, so callers' defaults survive the other cases.
Slot stringSlot(const Json& m, const char* key, QString* out) {
  auto it = m.find(key);
  if (it == m.end()) return Slot::absent;
  if (it->is_null()) return Slot::null;
  if (!it->is_string()) return Slot::wrongType;
  *out = qstr(it->get<std::string>());
  return Slot::ok;
}

// error may be null; returning false lets a caller return fail(...) directly.
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// A required text key: present and a string.
bool requireString(const Json& m, const char* key, QString* out, QString* error) {
  // Absent, null and other types all fail; only the string case passes.
  if (stringSlot(m, key, out) != Slot::ok)
    return fail(error, QStringLiteral("\"%1\" is missing or not text").arg(QLatin1String(key)));
  return true;
}

// An optional text key: absent or null leaves *out empty; another type drops the message.
bool optionalString(const Json& m, const char* key, std::optional<QString>* out, QString* error) {
  QString v;
  switch (stringSlot(m, key, &v)) {
    case Slot::ok:
      *out = v;
      return true;
    case Slot::wrongType:
      return fail(error, QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    default:
      // Absent and null both clear *out rather than keeping an earlier value.
      out->reset();
      return true;
  }
}

Json nullable(const std::optional<QString>& v) { return v ? Json(sstr(*v)) : Json(nullptr); }

Json typed(const char* t) {
  Json m = Json::object();
  m["t"] = t;
  return m;
}

}  // namespace

// A non-object message yields an empty type, so callers can dispatch on the type before checking
// the message's shape.
QString typeOf(const Json& message) {
  if (!message.is_object()) return {};
  auto it = message.find("t");
  return it != message.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

Json Register::toJson() const {
  Json m = typed("register");
  // Both keys are always written, as null until set, whereas the readers accept them missing.
  m["id"] = nullable(id);
  m["token"] = nullable(token);
  m["name"] = sstr(name);
  return m;
}

std::optional<Registered> Registered::read(const Json& m, QString* error) {
  Registered r;
  // The check stops at the first failing key, so "token" is not read when "id" fails, and *error
  // holds that first reason.
  if (!requireString(m, "id", &r.id, error) || !optionalString(m, "token", &r.token, error)) return std::nullopt;
  return r;
}

Json Connect::toJson() const {
  Json auth = Json::object();
  auth["dev"] = sstr(deviceKey);
  // "pw" is left out when empty, and "mode" appears only for a file-only connection.
  if (!passwordProof.isEmpty()) auth["pw"] = sstr(passwordProof);
  if (fileOnly) auth["mode"] = "file";
  Json m = typed("connect");
  m["id"] = sstr(id);
  m["name"] = sstr(name);
  m["auth"] = std::move(auth);
  return m;
}

std::optional<Request> Request::read(const Json& m, QString* error) {
  Request r;
  if (!requireString(m, "sid", &r.sid, error)) return std::nullopt;
  std::optional<QString> viewerName;
  if (!optionalString(m, "viewerName", &viewerName, error)) return std::nullopt;
  // A missing or null name becomes "Misafir"; a non-string has already dropped the message above.
  r.viewerName = viewerName.value_or(QStringLiteral("Misafir"));
  auto auth = m.find("auth");
  // No auth at all is accepted: the device key and proof stay empty and fileOnly false.
  if (auth == m.end() || auth->is_null()) return r;
  if (!auth->is_object()) {
    fail(error, QStringLiteral("\"auth\" is not an object"));
    return std::nullopt;
  }
  std::optional<QString> dev, pw;
  if (!optionalString(*auth, "dev", &dev, error) || !optionalString(*auth, "pw", &pw, error)) return std::nullopt;
  r.deviceKey = dev.value_or(QString());
  r.passwordProof = pw.value_or(QString());
  auto mode = auth->find("mode");
  // A "mode" of another type does not drop the message; it only leaves fileOnly false.
  r.fileOnly = mode != auth->end() && mode->is_string() && mode->get<std::string>() == "file";
  return r;
}

std::optional<Pending> Pending::read(const Json& m, QString* error) {
  Pending p;
  if (!requireString(m, "sid", &p.sid, error) || !optionalString(m, "hostName", &p.hostName, error))
    return std::nullopt;
  return p;
}

Json Accept::toJson() const {
  Json m = typed("accept");
  m["sid"] = sstr(sid);
  return m;
}

Json Reject::toJson() const {
  Json m = typed("reject");
  m["sid"] = sstr(sid);
  if (reason) m["reason"] = sstr(*reason);
  return m;
}

Json toJson(const SessionDescription& description) {
  Json d = Json::object();
  d["sdp"] = sstr(description.sdp);
  d["type"] = sstr(description.type);
  return d;
}

Json toJson(const IceCandidate& candidate) {
  Json d = Json::object();
  // A candidate without text is written as JSON null, never as an empty string.
  d["candidate"] = candidate.candidate ? Json(sstr(*candidate.candidate)) : Json(nullptr);
  d["sdpMid"] = nullable(candidate.sdpMid);
  d["sdpMLineIndex"] = candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json(nullptr);
  return d;
}

Json Signal::make(const QString& sid, const Json& data) {
  Json m = typed("signal");
  m["sid"] = sstr(sid);
  m["data"] = data;
  return m;
}

std::optional<Signal> Signal::read(const Json& m, QString* error) {
  Signal s;
  // Unlike the other readers, "sid" is optional here.
  if (!optionalString(m, "sid", &s.sid, error)) return std::nullopt;
  auto data = m.find("data");
  if (data == m.end() || !data->is_object()) {
    fail(error, QStringLiteral("\"data\" is missing or not an object"));
    return std::nullopt;
  }
  auto sdp = data->find("sdp");
  // "sdp" is checked first, so data holding both shapes reads as a description, and then "type"
  // must also be text.
  if (sdp != data->end() && !sdp->is_null()) {
    SessionDescription d;
    if (!requireString(*data, "sdp", &d.sdp, error) || !requireString(*data, "type", &d.type, error))
      return std::nullopt;
    s.data = std::move(d);
    return s;
  }
  auto cand = data->find("candidate");
  // Data that is neither shape is still returned, with data left as monostate.
  if (cand != data->end() && !cand->is_null()) {
    IceCandidate c;
    QString text;
    if (!requireString(*data, "candidate", &text, error) ||
        !optionalString(*data, "sdpMid", &c.sdpMid, error))
      return std::nullopt;
    auto index = data->find("sdpMLineIndex");
    if (index != data->end() && !index->is_null()) {
      // The 0..65535 range guarantees get<int> fits; 70000 or -1 drops the message.
      if (!index->is_number_integer() || index->get<std::int64_t>() < 0 || index->get<std::int64_t>() > 65535) {
        fail(error, QStringLiteral("\"sdpMLineIndex\" is not an integer"));
        return std::nullopt;
      }
      c.sdpMLineIndex = index->get<int>();
    }
    c.candidate = std::move(text);
    s.data = std::move(c);
  }
  return s;
}

QString Error::codeText() const {
  if (code.is_string()) return qstr(code.get<std::string>());
  // A numeric code 42 gives "42"; an object gives its JSON text.
  return qstr(toJsonText(code));
}

std::optional<Error> Error::read(const Json& m, QString*) {
  Error e;
  auto it = m.find("code");
  // Reading never fails: a missing "code" becomes null and the error argument is unused.
  e.code = it == m.end() ? Json(nullptr) : *it;
  return e;
}

std::optional<Ended> Ended::read(const Json& m, QString* error) {
  Ended e;
  if (!optionalString(m, "sid", &e.sid, error) || !optionalString(m, "reason", &e.reason, error))
    return std::nullopt;
  return e;
}

Json Bye::toJson() const {
  Json m = typed("bye");
  m["sid"] = sstr(sid);
  return m;
}

}  // namespace kelo::signal
