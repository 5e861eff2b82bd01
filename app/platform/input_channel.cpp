/*
 * Implements the host-program services as method calls over one named engine channel. Each request
 * builds a channel on the stored messenger, awaits the response and turns it into a plain result:
 * an Outcome with a readable reason on failure, a boolean that is false for any unexpected answer,
 * or nothing. toChannelValue converts JSON into the engine's value type.
 */
#include "app/platform/input_channel.h"

#include <QLoggingCategory>

#include "base/prefs.h"
#include "engine/input_protocol.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcPlatform, "kelo.platform")

namespace {

// Why a call did not succeed, for the log.
QString failure(const std::string& method, const engine::MethodResponse& r) {
  // A not-implemented response is reported as such; any other failure carries its error code and,
  // when present, its message.
  if (r.isNotImplemented()) return qstr("\"" + method + "\": not implemented by the host program");
  std::string text = "\"" + method + "\": " + r.errorCode;
  if (!r.errorMessage.empty()) text += ": " + r.errorMessage;
  return qstr(text);
}

QString failure(const std::string& method, const std::string& what) { return qstr("\"" + method + "\": " + what); }

// A boolean answer; anything else (no answer, another kind) counts as false.
bool boolAnswer(const engine::MethodResponse& r) { return r.isSuccess() && r.value.isBool() && r.value.asBool(); }

engine::Value privacyArgs(bool on) { return engine::Value(engine::ValueMap{{"on", engine::Value(on)}}); }

engine::Value displayArgs(const QString& sourceId, int index) {
  return engine::Value(engine::ValueMap{{"id", engine::Value(sstr(sourceId))}, {"index", engine::Value(index)}});
}

// Without a value the host is asked to report the setting ({"query": true}); with one it is asked
// to set it ({"on": value}).
engine::Value autostartArgs(std::optional<bool> on) {
  if (!on) return engine::Value(engine::ValueMap{{"query", engine::Value(true)}});
  return engine::Value(engine::ValueMap{{"on", engine::Value(*on)}});
}

}  // namespace

// One function-local static instance, created on first use; InputServices::channel hands out this
// same object.
InputChannel& InputChannel::process() {
  static InputChannel channel;
  return channel;
}

InputServices& InputServices::channel() { return InputChannel::process(); }

QCoro::Task<engine::MethodResponse> InputChannel::call(std::string method, engine::Value arguments) {
  // A channel object is built for each call over the current messenger, which main sets before
  // anything else.
  engine::MethodChannel channel(messenger_.data(), std::string(engine::input::kChannel));
  co_return co_await channel.invoke(method, std::move(arguments));
}

QCoro::Task<Outcome<>> InputChannel::callForDone(std::string method, engine::Value arguments) {
  engine::MethodResponse r = co_await call(method, std::move(arguments));
  if (!r.isSuccess()) co_return Outcome<>::failure(failure(method, r));
  co_return Outcome<>();
}

QCoro::Task<Outcome<>> InputChannel::inject(engine::Value message) {
  engine::MethodResponse r = co_await call("inject", std::move(message));
  // An error reply to inject is only logged at debug level and still counts as done;
  // not-implemented and other non-success replies become a failure.
  if (r.isError()) {
    qCDebug(lcPlatform).noquote() << QStringLiteral("inject hatası: ") + qstr(r.errorMessage);
    co_return Outcome<>();
  }
  if (!r.isSuccess()) co_return Outcome<>::failure(failure("inject", r));
  co_return Outcome<>();
}

// releaseInput, draw, focus and setDisplay ignore the reply entirely.
QCoro::Task<> InputChannel::releaseInput() { co_await call("releaseInput"); }

QCoro::Task<> InputChannel::draw(engine::Value message) { co_await call("draw", std::move(message)); }

QCoro::Task<bool> InputChannel::privacy(bool on) {
  engine::MethodResponse r = co_await call("privacy", privacyArgs(on));
  co_return boolAnswer(r);
}

QCoro::Task<Outcome<>> InputChannel::relaunch() { co_return co_await callForDone("relaunch"); }

QCoro::Task<Outcome<>> InputChannel::openSettings(QString pane) {
  co_return co_await callForDone("openSettings", engine::Value(sstr(pane)));
}

QCoro::Task<Outcome<>> InputChannel::requestOnce() {
  Prefs* prefs = co_await Prefs::instance();
  const QString key = QStringLiteral("perm.asked");
  // Once the stored flag is set, later calls succeed without asking the host again.
  if (prefs->getBool(key).value_or(false)) co_return Outcome<>();
  // The flag goes first: a request that fails is not repeated on a later start.
  co_await prefs->setBool(key, true);
  co_return co_await callForDone("requestPermissions");
}

QCoro::Task<Outcome<PermissionStatus>> InputChannel::status() {
  using Result = Outcome<PermissionStatus>;
  const std::string method = "permissionStatus";
  engine::MethodResponse r = co_await call(method);
  // A host that does not implement the query counts as having granted everything; a null answer
  // gives a default-constructed status.
  if (r.isNotImplemented()) co_return PermissionStatus::granted();
  if (!r.isSuccess()) co_return Result::failure(failure(method, r));
  if (r.value.isNull()) co_return PermissionStatus{};
  if (!r.value.isMap()) co_return Result::failure(failure(method, "the answer is not a map"));
  PermissionStatus s;
  for (auto [key, field] : {std::pair{"accessibility", &PermissionStatus::accessibility},
                            std::pair{"screen", &PermissionStatus::screen}}) {
    const engine::Value* v = r.value.find(key);
    // A missing or null key keeps the field's default; any other non-boolean value fails the whole
    // status.
    if (!v || v->isNull()) continue;
    if (!v->isBool()) co_return Result::failure(failure(method, std::string("\"") + key + "\" is not a boolean"));
    s.*field = v->asBool();
  }
  co_return s;
}

QCoro::Task<> InputChannel::bringToFront() { co_await call("focus"); }

QCoro::Task<> InputChannel::setDisplay(QString sourceId, int index) {
  co_await call("setDisplay", displayArgs(sourceId, index));
}

QCoro::Task<bool> InputChannel::screenLocked() {
  engine::MethodResponse r = co_await call("screenLocked");
  co_return boolAnswer(r);
}

QCoro::Task<Outcome<bool>> InputChannel::autostart(std::optional<bool> on) {
  engine::MethodResponse r = co_await call("autostart", autostartArgs(on));
  if (!r.isSuccess()) co_return Outcome<bool>::failure(failure("autostart", r));
  // A successful reply that is not a boolean reads as false, not as a failure.
  co_return boolAnswer(r);
}

engine::Value toChannelValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean: return engine::Value(json.get<bool>());
    case Json::value_t::number_integer: return engine::Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      // Unsigned values that fit int64 stay integers; larger ones become double, so 2^64 − 1 turns
      // into about 1.8e19 and loses its low digits.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return engine::Value(static_cast<std::int64_t>(u));
      return engine::Value(static_cast<double>(u));
    }
    case Json::value_t::number_float: return engine::Value(json.get<double>());
    case Json::value_t::string: return engine::Value(json.get<std::string>());
    case Json::value_t::array: {
      engine::ValueList list;
      list.reserve(json.size());
      for (const Json& item : json) list.push_back(toChannelValue(item));
      return engine::Value(std::move(list));
    }
    case Json::value_t::object: {
      engine::ValueMap map;
      for (const auto& [key, item] : json.items()) map[key] = toChannelValue(item);
      return engine::Value(std::move(map));
    }
    // null and any other JSON kind map to a default-constructed value.
    default: return engine::Value();
  }
}

}  // namespace kelo
