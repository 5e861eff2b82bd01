/*
 * Reads and writes the typed control messages declared alongside. Each toJson() starts from
 * typed(), so "t" is the first key set. Each read() goes through the small key readers in the
 * anonymous namespace, which treat JSON null as absent and return false for a wrong type so that
 * the record reader can return nullopt. parse() is the entry point for received text and enforces
 * kMaxDepth before any reader runs. Long clipboard texts are split by Clip::messagesFor() and
 * rebuilt by ClipJoiner, which keeps the partial text between add() calls until a part without
 * "more" arrives.
 */
#include "app/core/protocol/control_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "rtc/data_channel.h"

namespace kelo::control {

namespace {

// A key's value, or nullptr when the key is absent or JSON null: both count as absent.
const Json* present(const Json& msg, const char* key) {
  // Not an object means every key counts as absent, so a reader called on an array or a string
  // entry sees only missing keys, and a required key then drops the message.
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
  // Unsigned values are checked first: one above hi, such as 2^63 for qint64, saturates at hi
  // instead of wrapping negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(hi) ? hi : static_cast<I>(u);
  }
  // Signed integers are clamped in 64 bits before narrowing, so for int, -5000000000 gives the int
  // minimum.
  if (v.is_number_integer()) return static_cast<I>(std::clamp<std::int64_t>(v.get<std::int64_t>(), lo, hi));
  const double d = v.get<double>();
  if (std::isnan(d)) return 0;
  // A real at or beyond a limit returns the limit itself, because qint64's maximum becomes 2^63 as
  // a double and converting that back would be out of range; inside the range the cast drops the
  // fraction, 3.9 to 3 and -3.9 to -3.
  if (d <= static_cast<double>(lo)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<I>(d);
}

// The optional readers leave *out at its default when the key is absent and
// return false (drop the message) when it holds another JSON type.
bool readText(const Json& msg, const char* key, QString* out) {
  const Json* v = present(msg, key);
  // Absent leaves *out untouched, so the caller's default, such as "dosya" or "Ekran", stands.
  if (!v) return true;
  if (!v->is_string()) return false;
  *out = qstr(v->get_ref<const std::string&>());
  return true;
}

template <typename I>
bool readInt(const Json& msg, const char* key, I* out) {
  const Json* v = present(msg, key);
  if (!v) return true;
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
  return present(msg, key) && readText(msg, key, out);
}

template <typename I>
bool requireInt(const Json& msg, const char* key, I* out) {
  return present(msg, key) && readInt(msg, key, out);
}

// NaN is mapped to 0 before clamping, because std::clamp would hand NaN back unchanged.
double unitClamped(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

Json typed(const char* t) {
  Json m = Json::object();
  m["t"] = t;
  return m;
}

// {"t": t, key: value}
Json with(const char* t, const char* key, Json value) {
  Json m = typed(t);
  m[key] = std::move(value);
  return m;
}

// Readers of the messages without keys, and of those made only of flags,
// accept any object.
template <typename T>
std::optional<T> objectOnly(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  return T{};
}

// Readers of the records made of one key.
template <typename T>
std::optional<T> flagRecord(const Json& msg, const char* key, bool T::*field) {
  // A non-object gives nullopt; otherwise the flag comes from exactlyTrue, so a missing or
  // non-true value yields false rather than dropping the message.
  auto record = objectOnly<T>(msg);
  if (record) (*record).*field = exactlyTrue(msg, key);
  return record;
}

template <typename T>
std::optional<T> textRecord(const Json& msg, const char* key, QString T::*field) {
  T record;
  // Unlike flagRecord, a wrong type in the key drops the message, while a missing key leaves the
  // field empty.
  if (!msg.is_object() || !readText(msg, key, &(record.*field))) return std::nullopt;
  return record;
}

// Any JSON value, null when absent.
template <typename T>
std::optional<T> valueRecord(const Json& msg, const char* key, Json T::*field) {
  auto record = objectOnly<T>(msg);
  // record is only dereferenced when present() found a value, which it never does for a
  // non-object, the one case where objectOnly gives nullopt.
  if (const Json* v = present(msg, key)) (*record).*field = *v;
  return record;
}

}  // namespace

std::optional<Json> parse(std::string_view utf8) {
  JsonLimits limits;
  // The depth limit is passed to the parser itself, so an over-deep message is refused before any
  // copy of it can recurse.
  limits.maxDepth = kMaxDepth;
  auto v = parseJson(utf8, limits);
  // Valid JSON that is an array or a scalar is still refused: every message must be an object.
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

std::optional<Json> parse(const QString& text) {
  // utf8 is kept as a local because the string_view only borrows its bytes for the call.
  const QByteArray utf8 = text.toUtf8();
  return parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString encode(const Json& message) { return qstr(toJsonText(message)); }

QString typeOf(const Json& message) {
  const Json* t = present(message, "t");
  return t && t->is_string() ? qstr(t->get_ref<const std::string&>()) : QString();
}

Json Draw::toJson() const {
  Json coordinates = Json::array();
  for (double p : points) coordinates.push_back(p);
  Json m = typed(kType);
  m["id"] = id;
  m["pts"] = std::move(coordinates);
  m["c"] = color;
  m["w"] = w;
  m["end"] = end;
  return m;
}

std::optional<Draw> Draw::read(const Json& msg) {
  Draw d;
  // A wrong type in "id", "c" or "w" drops the stroke; absent keys keep the defaults, colour
  // 0xFF3B30 and width 5.0.
  if (!msg.is_object() || !readInt(msg, "id", &d.id) || !readInt(msg, "c", &d.color) || !readReal(msg, "w", &d.w))
    return std::nullopt;
  if (const Json* pts = present(msg, "pts")) {
    if (!pts->is_array()) return std::nullopt;
    d.points.reserve(static_cast<qsizetype>(pts->size()));
    for (const Json& p : *pts) {
      if (!p.is_number()) return std::nullopt;
      // Each coordinate is clamped, so 1.4 is read as 1.0 and -0.2 as 0.0, while a single
      // non-number element drops the whole message.
      d.points.append(unitClamped(p.get<double>()));
    }
  }
  d.end = exactlyTrue(msg, "end");
  return d;
}

Json DrawClear::toJson() const { return typed(kType); }
std::optional<DrawClear> DrawClear::read(const Json& msg) { return objectOnly<DrawClear>(msg); }

Json Privacy::toJson() const { return with(kType, "on", on); }
std::optional<Privacy> Privacy::read(const Json& msg) { return flagRecord(msg, "on", &Privacy::on); }

Json Restart::toJson() const { return typed(kType); }
std::optional<Restart> Restart::read(const Json& msg) { return objectOnly<Restart>(msg); }

Json SelectScreen::toJson() const { return with(kType, "i", index); }

std::optional<SelectScreen> SelectScreen::read(const Json& msg) {
  SelectScreen s;
  // Unlike the flag and text records, "i" has no default: without it the message is dropped.
  if (!requireInt(msg, "i", &s.index)) return std::nullopt;
  return s;
}

Json Quality::toJson() const { return with(kType, "m", sstr(mode)); }
std::optional<Quality> Quality::read(const Json& msg) { return textRecord(msg, "m", &Quality::mode); }

Json Mic::toJson() const { return with(kType, "on", on); }
std::optional<Mic> Mic::read(const Json& msg) { return flagRecord(msg, "on", &Mic::on); }

Json Ping::toJson() const { return with(kType, "ts", ts); }
std::optional<Ping> Ping::read(const Json& msg) { return valueRecord(msg, "ts", &Ping::ts); }

Json Pong::toJson() const { return with(kType, "ts", ts); }
std::optional<Pong> Pong::read(const Json& msg) { return valueRecord(msg, "ts", &Pong::ts); }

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
  m["cur"] = current;
  m["list"] = std::move(entries);
  m["q"] = sstr(quality);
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
  // "list" is the only top-level key whose absence drops the message; "cur", "q" and "os" fall
  // back to their defaults.
  if (!entries || !entries->is_array()) return std::nullopt;
  for (const Json& e : *entries) {
    // Each entry starts named "Ekran" so that an entry without "name" keeps it; an entry that is
    // not an object lacks "i" and drops the whole message.
    ScreenInfo info{0, QStringLiteral("Ekran")};
    if (!requireInt(e, "i", &info.index) || !readText(e, "name", &info.name)) return std::nullopt;
    s.list.append(info);
  }
  if (!readInt(msg, "cur", &s.current) || !readText(msg, "q", &s.quality) || !readText(msg, "os", &s.os))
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
  // Only an explicit false counts as failure: an absent, null or non-boolean "ok" leaves ok true.
  p->ok = !(ok && ok->is_boolean() && !ok->get<bool>());
  return p;
}

Json Restarting::toJson() const { return with(kType, "auto", autostart); }
std::optional<Restarting> Restarting::read(const Json& msg) { return flagRecord(msg, "auto", &Restarting::autostart); }

QString Notice::elevatedOnly() {
  return QStringLiteral(
      "Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir.");
}

QString Notice::restartFailed() { return QStringLiteral("Bilgisayar yeniden başlatılamadı (izin gerekebilir)"); }

QString Notice::unlockCaptureFailed(const QString& error) {
  return QStringLiteral("Kilit açıldı ama ekran paylaşılamadı: ") + error;
}

Json Notice::toJson() const { return with(kType, "s", sstr(s)); }
std::optional<Notice> Notice::read(const Json& msg) { return textRecord(msg, "s", &Notice::s); }

Json Clip::toJson() const {
  Json m = with(kType, "s", sstr(text));
  if (more) m["more"] = true;
  return m;
}

std::optional<Clip> Clip::read(const Json& msg) {
  auto c = textRecord(msg, "s", &Clip::text);
  if (c) c->more = exactlyTrue(msg, "more");
  return c;
}

std::vector<Json> Clip::messagesFor(const QString& text) {
  // A text over kJoinLimit yields no messages at all, matching ClipJoiner, which would drop it
  // whole.
  if (text.size() > kJoinLimit) return {};
  Json whole = Clip{text}.toJson();
  if (qint64(toJsonText(whole).size()) <= rtc::DataChannel::kMaxMessageSize) return {std::move(whole)};
  // Parts of a length whose message fits whatever the characters: none takes
  // more than six bytes written (an escaped control character), and the
  // message around the text takes less than 64.
  constexpr qsizetype kPart = (rtc::DataChannel::kMaxMessageSize - 64) / 6;
  std::vector<Json> parts;
  for (qsizetype at = 0; at < text.size();) {
    // Were the limit 65536 bytes, kPart would be (65536 - 64) / 6 = 10912 units, and a 30000-unit
    // text would go as 10912, 10912 and 8176 units.
    qsizetype n = std::min(kPart, text.size() - at);
    // Half a surrogate pair is no character: the pair stays in one part.
    if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate() && text.at(at + n).isLowSurrogate()) --n;
    // more is true for every part except the one that reaches the end of the text.
    parts.push_back(Clip{text.mid(at, n), at + n < text.size()}.toJson());
    at += n;
  }
  return parts;
}

std::optional<QString> ClipJoiner::add(const Clip& clip) {
  // Once the joined length would pass kJoinLimit, the partial text is freed at once, and later
  // parts are skipped until the last one arrives.
  if (!tooLong_ && parts_.size() + clip.text.size() > Clip::kJoinLimit) {
    tooLong_ = true;
    parts_.clear();
  }
  if (!tooLong_) parts_ += clip.text;
  if (clip.more) return std::nullopt;
  // Both fields are reset before returning, so the next text starts fresh; for example, parts of 3
  // Mi and 2 Mi units set tooLong_ on the second and yield nullopt.
  const bool dropped = std::exchange(tooLong_, false);
  QString whole = std::exchange(parts_, QString());
  if (dropped) return std::nullopt;
  return whole;
}

void ClipJoiner::reset() {
  parts_.clear();
  tooLong_ = false;
}

QString Chat::logText() const {
  if (s.size() <= kLogLimit) return s;
  // s.at(n) is in range because s holds more than kLogLimit units; with a high surrogate at index
  // 3999, the line is cut to 3999 units.
  qsizetype n = kLogLimit;
  // Half a surrogate pair is no character: the log would show garbage.
  if (s.at(n - 1).isHighSurrogate() && s.at(n).isLowSurrogate()) --n;
  return s.left(n);
}

// The result is trimmed again after the cut, which may leave white space at the new end.
QString Chat::outgoing(const QString& typed) { return Chat{typed.trimmed()}.logText().trimmed(); }

Json Chat::toJson() const { return with(kType, "s", sstr(s)); }

std::optional<Chat> Chat::read(const Json& msg) {
  auto c = textRecord(msg, "s", &Chat::s);
  if (!c) return c;
  c->s = c->s.trimmed();
  if (c->s.isEmpty()) return std::nullopt;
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
  if (!msg.is_object()) return std::nullopt;
  FileStart f{QStringLiteral("dosya")};
  // Reading is lenient here: a wrong-typed name is reset to "dosya", and a wrong-typed or negative
  // size to 0; the message is never dropped.
  if (!readText(msg, "name", &f.name)) f.name = QStringLiteral("dosya");
  if (!readInt(msg, "size", &f.size) || f.size < 0) f.size = 0;
  return f;
}

Json FileEnd::toJson() const {
  Json m = typed(kType);
  if (sent) m["sent"] = *sent;
  return m;
}

std::optional<FileEnd> FileEnd::read(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  FileEnd f;
  // A negative "sent" is raised to 0, and a non-number leaves sent absent rather than dropping the
  // message.
  if (const Json* v = present(msg, "sent"); v && v->is_number()) f.sent = std::max<qint64>(0, truncated<qint64>(*v));
  return f;
}

namespace {
// The "n" of "fok" and "fw": which "fs" of the session they are about.
std::optional<qint64> readOrdinal(const Json& msg) {
  const Json* v = present(msg, "n");
  // Only an integer is accepted, so 2.5, or 2.0 written as a real, leaves the ordinal absent, as
  // do 0 and any negative.
  if (!v || !v->is_number_integer()) return std::nullopt;
  const qint64 n = truncated<qint64>(*v);
  return n >= 1 ? std::optional(n) : std::nullopt;
}
}  // namespace

Json FileOk::toJson() const {
  Json m = typed(kType);
  m["name"] = sstr(name);
  m["got"] = got.value_or(0);
  m["size"] = size;
  if (err) m["err"] = sstr(*err);
  if (n) m["n"] = *n;
  return m;
}

std::optional<FileOk> FileOk::read(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  FileOk f;
  if (!readText(msg, "name", &f.name)) f.name.clear();
  if (const Json* v = present(msg, "got"); v && v->is_number()) f.got = truncated<qint64>(*v);
  if (!readInt(msg, "size", &f.size)) f.size = 0;
  QString err;
  // An "err" that is present but not text still marks the file as failed, with an empty reason.
  if (present(msg, "err")) f.err = readText(msg, "err", &err) ? err : QString();
  f.n = readOrdinal(msg);
  return f;
}

Json FileWritten::toJson() const {
  Json m = typed(kType);
  m["name"] = sstr(name);
  m["got"] = got;
  if (n) m["n"] = *n;
  return m;
}

std::optional<FileWritten> FileWritten::read(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  FileWritten f;
  if (!requireText(msg, "name", &f.name)) return std::nullopt;
  const Json* got = present(msg, "got");
  if (!got || !got->is_number()) return std::nullopt;
  f.got = truncated<qint64>(*got);
  // Truncation comes before the sign check, so -0.5 is read as 0 and kept, while -1 drops the
  // message.
  if (f.got < 0) return std::nullopt;
  f.n = readOrdinal(msg);
  return f;
}

Json FileFailed::toJson() const {
  Json m = typed(kType);
  if (sent) m["sent"] = *sent;
  return m;
}

std::optional<FileFailed> FileFailed::read(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  FileFailed f;
  if (const Json* v = present(msg, "sent"); v && v->is_number()) f.sent = std::max<qint64>(0, truncated<qint64>(*v));
  return f;
}

}  // namespace kelo::control
