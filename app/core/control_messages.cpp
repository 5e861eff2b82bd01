/*
 * Turns control-channel messages between JSON objects and typed structs. parse() accepts text only
 * when it is a JSON object nested no deeper than kMaxDepth, typeOf() reads its "t" key, each
 * struct's read() pulls its fields out, and toJson() builds an object whose "t" is the struct's
 * kType. All readers share one policy: an absent or null key keeps the field's default, a key of
 * the wrong JSON type drops the whole message as nullopt, and flags count only when they are
 * exactly true. Integers are truncated toward zero and saturated to the field's type. encode()
 * turns a built object back into text.
 */
#include "app/core/control_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelo::control {

namespace {

// A key's value, or nullptr when the key is absent or JSON null: both count as absent.
const Json* present(const Json& msg, const char* key) {
  // A non-object has no keys, so every reader sees all keys as absent; requireInt() and
  // requireText() then fail for it.
  if (!msg.is_object()) return nullptr;
  auto it = msg.find(key);
  return it == msg.end() || it->is_null() ? nullptr : &*it;
}

bool exactlyTrue(const Json& msg, const char* key) {
  const Json* v = present(msg, key);
  return v && v->is_boolean() && v->get<bool>();
}

// A JSON number truncated towards zero, saturating at the limits of I.
template <typename I>
I truncated(const Json& v) {
  constexpr I lo = std::numeric_limits<I>::min();
  constexpr I hi = std::numeric_limits<I>::max();
  // Unsigned values can exceed int64, so they are compared as uint64 before any narrowing.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(hi) ? hi : static_cast<I>(u);
  }
  if (v.is_number_integer()) return static_cast<I>(std::clamp<std::int64_t>(v.get<std::int64_t>(), lo, hi));
  // Examples: 3.9 gives 3, -3.9 gives -3, and 1e300 gives the maximum of I. The range checks come
  // before the cast because converting a double outside I's range is undefined behaviour.
  const double d = v.get<double>();
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(lo)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<I>(d);
}

// The optional readers leave *out at its default when the key is absent and
// return false (drop the message) when it holds another JSON type.
bool readText(const Json& msg, const char* key, QString* out) {
  const Json* v = present(msg, key);
  if (!v) return true;
  if (!v->is_string()) return false;
  *out = qstr(v->get_ref<const std::string&>());
  return true;
}

template <typename I>
bool readInt(const Json& msg, const char* key, I* out) {
  const Json* v = present(msg, key);
  if (!v) return true;
  // Booleans are not numbers here, so "true" in a numeric field drops the message instead of
  // reading as 1.
  if (!v->is_number()) return false;
  *out = truncated<I>(*v);
  return true;
}

bool readReal(const Json& msg, const char* key, double* out) {
  const Json* v = present(msg, key);
  if (!v) return true;
  if (!v->is_number()) return false;
  *out = v->get<double>();
  return true;
}

// A key that must be there: absent drops the message as a wrong type does.
bool requireText(const Json& msg, const char* key, QString* out) {
  // present() is checked first because readText() alone would accept an absent key.
  return present(msg, key) && readText(msg, key, out);
}

template <typename I>
bool requireInt(const Json& msg, const char* key, I* out) {
  return present(msg, key) && readInt(msg, key, out);
}

// Drawing points are fractions of the screen; for example 1.7 becomes 1.0 and -0.2 becomes 0.0.
double unitClamped(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

Json typed(const char* t) {
  Json m = Json::object();
  m["t"] = t;
  return m;
}

// Readers of the messages without keys, and of those made only of flags,
// accept any object.
template <typename T>
std::optional<T> objectOnly(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  return T{};
}

}  // namespace

std::optional<Json> parse(std::string_view utf8) {
  bool tooDeep = false;
  Json v = Json::parse(
      utf8.begin(), utf8.end(),
      [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        // The message object starts at depth 0.
        const bool container = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // Events for values that are not containers pass until the flag is set. Once a container
        // opens at kMaxDepth or deeper, every later event is refused, and the flag alone rejects
        // the result.
        if (!container || depth < kMaxDepth) return !tooDeep;
        tooDeep = true;
        return false;  // nothing deeper is built
      },
      /*allow_exceptions=*/false);
  // Malformed text comes back discarded rather than thrown because exceptions are turned off, and
  // a top-level array or scalar is no message.
  if (tooDeep || v.is_discarded() || !v.is_object()) return std::nullopt;
  return v;
}

std::optional<Json> parse(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString encode(const Json& message) { return qstr(toJsonText(message)); }

QString typeOf(const Json& message) {
  const Json* t = present(message, "t");
  return t && t->is_string() ? qstr(t->get_ref<const std::string&>()) : QString();
}

Json Draw::toJson() const {
  Json points = Json::array();
  for (double p : pts) points.push_back(p);
  Json m = typed(kType);
  m["id"] = id;
  m["pts"] = std::move(points);
  m["c"] = c;
  m["w"] = w;
  m["end"] = end;
  return m;
}

std::optional<Draw> Draw::read(const Json& msg) {
  Draw d;
  // id, c and w are optional, but a non-number in any of them rejects the stroke.
  if (!msg.is_object() || !readInt(msg, "id", &d.id) || !readInt(msg, "c", &d.c) || !readReal(msg, "w", &d.w))
    return std::nullopt;
  if (const Json* pts = present(msg, "pts")) {
    if (!pts->is_array()) return std::nullopt;
    d.pts.reserve(static_cast<qsizetype>(pts->size()));
    for (const Json& p : *pts) {
      // A single non-number point drops the whole stroke rather than skipping that point.
      if (!p.is_number()) return std::nullopt;
      d.pts.append(unitClamped(p.get<double>()));
    }
  }
  // The stroke counts as finished only for boolean true; "end": 1 is read as false.
  d.end = exactlyTrue(msg, "end");
  return d;
}

Json DrawClear::toJson() const { return typed(kType); }
std::optional<DrawClear> DrawClear::read(const Json& msg) { return objectOnly<DrawClear>(msg); }

Json Privacy::toJson() const {
  Json m = typed(kType);
  m["on"] = on;
  return m;
}

std::optional<Privacy> Privacy::read(const Json& msg) {
  auto p = objectOnly<Privacy>(msg);
  if (p) p->on = exactlyTrue(msg, "on");
  return p;
}

Json Restart::toJson() const { return typed(kType); }
std::optional<Restart> Restart::read(const Json& msg) { return objectOnly<Restart>(msg); }

Json SelectScreen::toJson() const {
  Json m = typed(kType);
  m["i"] = i;
  return m;
}

std::optional<SelectScreen> SelectScreen::read(const Json& msg) {
  SelectScreen s;
  if (!requireInt(msg, "i", &s.i)) return std::nullopt;
  return s;
}

Json Quality::toJson() const {
  Json j = typed(kType);
  j["m"] = sstr(m);
  return j;
}

std::optional<Quality> Quality::read(const Json& msg) {
  Quality q;
  if (!msg.is_object() || !readText(msg, "m", &q.m)) return std::nullopt;
  return q;
}

Json Mic::toJson() const {
  Json m = typed(kType);
  m["on"] = on;
  return m;
}

std::optional<Mic> Mic::read(const Json& msg) {
  auto mic = objectOnly<Mic>(msg);
  if (mic) mic->on = exactlyTrue(msg, "on");
  return mic;
}

Json Ping::toJson() const {
  Json m = typed(kType);
  m["ts"] = ts;
  return m;
}

std::optional<Ping> Ping::read(const Json& msg) {
  auto p = objectOnly<Ping>(msg);
  // Whenever msg is not an object, present() yields nullptr, so p is dereferenced only after
  // objectOnly() has made it. ts is kept as whatever JSON value arrived, without any type check.
  if (const Json* ts = present(msg, "ts")) p->ts = *ts;
  return p;
}

Json Pong::toJson() const {
  Json m = typed(kType);
  m["ts"] = ts;
  return m;
}

std::optional<Pong> Pong::read(const Json& msg) {
  auto p = objectOnly<Pong>(msg);
  if (const Json* ts = present(msg, "ts")) p->ts = *ts;
  return p;
}

Json Screens::toJson() const {
  Json entries = Json::array();
  for (const ScreenInfo& s : list) {
    Json e = Json::object();
    e["i"] = s.index;
    e["name"] = sstr(s.name);
    entries.push_back(std::move(e));
  }
  Json addresses = Json::array();
  for (const QString& mac : macs) addresses.push_back(sstr(mac));
  Json m = typed(kType);
  m["cur"] = cur;
  m["list"] = std::move(entries);
  m["q"] = sstr(q);
  m["os"] = sstr(os);
  m["macs"] = std::move(addresses);
  m["auto"] = autostart;
  m["priv"] = privacy;
  m["elev"] = elevated;
  m["locked"] = locked;
  return m;
}

std::optional<Screens> Screens::read(const Json& msg) {
  Screens s;
  const Json* entries = present(msg, "list");
  // The screen list is the one required key. An entry that is not an object fails requireInt(),
  // and this drops the whole message.
  if (!entries || !entries->is_array()) return std::nullopt;
  for (const Json& e : *entries) {
    // Name used when an entry has no "name".
    ScreenInfo info{0, QStringLiteral("Ekran")};
    if (!requireInt(e, "i", &info.index) || !readText(e, "name", &info.name)) return std::nullopt;
    s.list.append(info);
  }
  if (!readInt(msg, "cur", &s.cur) || !readText(msg, "q", &s.q) || !readText(msg, "os", &s.os))
    return std::nullopt;
  if (const Json* macs = present(msg, "macs")) {
    if (!macs->is_array()) return std::nullopt;
    for (const Json& mac : *macs)
      s.macs.append(mac.is_string() ? qstr(mac.get_ref<const std::string&>()) : qstr(toJsonText(mac)));
  }
  s.autostart = exactlyTrue(msg, "auto");
  s.privacy = exactlyTrue(msg, "priv");
  s.elevated = exactlyTrue(msg, "elev");
  s.locked = exactlyTrue(msg, "locked");
  return s;
}

Json PrivacyState::toJson() const {
  Json m = typed(kType);
  m["on"] = on;
  m["ok"] = ok;
  return m;
}

std::optional<PrivacyState> PrivacyState::read(const Json& msg) {
  auto p = objectOnly<PrivacyState>(msg);
  if (!p) return p;
  p->on = exactlyTrue(msg, "on");
  const Json* ok = present(msg, "ok");
  // ok defaults to true and becomes false only for an explicit boolean false; "ok": 0 or an absent
  // key both read as true.
  p->ok = !(ok && ok->is_boolean() && !ok->get<bool>());
  return p;
}

Json Restarting::toJson() const {
  Json m = typed(kType);
  m["auto"] = autostart;
  return m;
}

std::optional<Restarting> Restarting::read(const Json& msg) {
  auto r = objectOnly<Restarting>(msg);
  if (r) r->autostart = exactlyTrue(msg, "auto");
  return r;
}

QString Notice::elevatedOnly() {
  return QStringLiteral(
      "Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir.");
}

QString Notice::restartFailed() { return QStringLiteral("Bilgisayar yeniden başlatılamadı (izin gerekebilir)"); }

QString Notice::unlockCaptureFailed(const QString& error) {
  return QStringLiteral("Kilit açıldı ama ekran paylaşılamadı: ") + error;
}

Json Notice::toJson() const {
  Json m = typed(kType);
  m["s"] = sstr(s);
  return m;
}

std::optional<Notice> Notice::read(const Json& msg) {
  Notice n;
  if (!msg.is_object() || !readText(msg, "s", &n.s)) return std::nullopt;
  return n;
}

Json Clip::toJson() const {
  Json m = typed(kType);
  m["s"] = sstr(s);
  return m;
}

std::optional<Clip> Clip::read(const Json& msg) {
  Clip c;
  if (!msg.is_object() || !readText(msg, "s", &c.s)) return std::nullopt;
  return c;
}

QString Chat::logText() const {
  // If kLogLimit were 4, "abc" followed by a surrogate pair would cut between the pair's halves,
  // so n becomes 3 and the result is "abc".
  if (s.size() <= kLogLimit) return s;
  qsizetype n = kLogLimit;
  // Half a surrogate pair is no character: the log would show garbage.
  if (s.at(n - 1).isHighSurrogate() && s.at(n).isLowSurrogate()) --n;
  return s.left(n);
}

Json Chat::toJson() const {
  Json m = typed(kType);
  m["s"] = sstr(s);
  return m;
}

std::optional<Chat> Chat::read(const Json& msg) {
  Chat c;
  if (!msg.is_object() || !readText(msg, "s", &c.s)) return std::nullopt;
  // An absent "s" leaves an empty string, so a missing text and a blank one are both dropped as
  // empty.
  c.s = c.s.trimmed();
  if (c.s.isEmpty()) return std::nullopt;
  return c;
}

Json Sdp::toJson() const {
  Json m = typed(kType);
  m["type"] = sstr(type);
  m["sdp"] = sstr(sdp);
  return m;
}

std::optional<Sdp> Sdp::read(const Json& msg) {
  Sdp d;
  // An offer or answer needs both keys as text; unlike the optional readers, absence drops it.
  if (!requireText(msg, "type", &d.type) || !requireText(msg, "sdp", &d.sdp)) return std::nullopt;
  return d;
}

Json FileStart::toJson() const {
  Json m = typed(kType);
  m["name"] = sstr(name);
  m["size"] = size;
  return m;
}

std::optional<FileStart> FileStart::read(const Json& msg) {
  // Name used when the sender gives none; size stays at its default when absent.
  FileStart f{QStringLiteral("dosya")};
  if (!msg.is_object() || !readText(msg, "name", &f.name) || !readInt(msg, "size", &f.size)) return std::nullopt;
  return f;
}

Json FileEnd::toJson() const { return typed(kType); }
std::optional<FileEnd> FileEnd::read(const Json& msg) { return objectOnly<FileEnd>(msg); }

Json FileOk::toJson() const {
  Json m = typed(kType);
  m["name"] = sstr(name);
  m["got"] = got;
  m["size"] = size;
  return m;
}

std::optional<FileOk> FileOk::read(const Json& msg) {
  // Every field of the acknowledgement is optional; only wrong types reject it.
  FileOk f;
  if (!msg.is_object() || !readText(msg, "name", &f.name) || !readInt(msg, "got", &f.got) ||
      !readInt(msg, "size", &f.size))
    return std::nullopt;
  return f;
}

}  // namespace kelo::control
