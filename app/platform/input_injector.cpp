/*
 * Forwards each host service as one method call through InputChannel::call and decides per method
 * what an unsuccessful answer means to the caller: a thrown BridgeError, a debug log, a false
 * result, or nothing at all. The helpers build the argument maps and read boolean answers.
 * requestOnce also keeps a preference flag, so the permission request is skipped once that flag is
 * set.
 */
#include "app/platform/input_injector.h"

#include <QLoggingCategory>

#include "base/prefs.h"
#include "app/platform/input_channel.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcPlatform, "kelo.platform")

namespace {

// A boolean answer; anything else (no answer, another kind) counts as false.
bool boolAnswer(const engine::MethodResponse& r) { return r.isSuccess() && r.value.isBool() && r.value.asBool(); }

// Calls a method whose failures reach the caller.
QCoro::Task<engine::MethodResponse> callOrThrow(std::string method, engine::Value args = {}) {
  engine::MethodResponse r = co_await InputChannel::call(method, std::move(args));
  // Both an error answer and a not-implemented answer throw here; the BridgeError carries the
  // method name and the whole response.
  if (!r.isSuccess()) throw BridgeError(method, r);
  co_return r;
}

// privacyArgs(true) gives the map {"on": true}.
engine::Value privacyArgs(bool on) { return engine::Value(engine::ValueMap{{"on", engine::Value(on)}}); }

// setDisplay("abc", 2) sends {"id": "abc", "index": 2}, with the id converted through sstr.
engine::Value displayArgs(const QString& sourceId, int index) {
  return engine::Value(engine::ValueMap{{"id", engine::Value(sstr(sourceId))}, {"index", engine::Value(index)}});
}

}  // namespace

QCoro::Task<> InputInjector::inject(engine::Value message) {
  engine::MethodResponse r = co_await InputChannel::call("inject", std::move(message));
  // An error answer from a handler is only logged at debug level and the call completes normally;
  // any other unsuccessful answer, such as a missing handler, reaches the throw below.
  if (r.isError()) {
    qCDebug(lcPlatform).noquote() << QStringLiteral("inject hatası: ") + qstr(r.errorMessage);
    co_return;
  }
  if (!r.isSuccess()) throw BridgeError("inject", r);
}

QCoro::Task<> InputInjector::draw(engine::Value message) {
  // The response is dropped, so neither an error nor a missing handler reaches the caller.
  co_await InputChannel::call("draw", std::move(message));
}

QCoro::Task<bool> InputInjector::privacy(bool on) {
  engine::MethodResponse r = co_await InputChannel::call("privacy", privacyArgs(on));
  co_return boolAnswer(r);
}

QCoro::Task<> InputInjector::relaunch() { co_await callOrThrow("relaunch"); }

QCoro::Task<> InputInjector::openSettings(QString pane) {
  co_await callOrThrow("openSettings", engine::Value(sstr(pane)));
}

QCoro::Task<> InputInjector::requestOnce() {
  Prefs* prefs = co_await Prefs::instance();
  const QString key = QStringLiteral("perm.asked");
  // A flag that was never stored reads as false, so a fresh installation goes on to the request.
  if (prefs->getBool(key).value_or(false)) co_return;
  // The flag goes first: a request that fails is not repeated on a later start.
  co_await prefs->setBool(key, true);
  // If this throws, the flag has already been set true, so the request is not tried again.
  co_await callOrThrow("requestPermissions");
}

QCoro::Task<PermissionStatus> InputInjector::status() {
  engine::MethodResponse r = co_await InputChannel::call("permissionStatus");
  // A host without this handler is taken to need no permissions, so both read as granted.
  if (r.isNotImplemented()) co_return PermissionStatus::granted();
  if (!r.isSuccess()) throw BridgeError("permissionStatus", r);
  // A null answer keeps both fields at their false defaults, meaning nothing is granted.
  if (r.value.isNull()) co_return PermissionStatus{};
  if (!r.value.isMap()) throw BridgeError("permissionStatus", "the answer is not a map");
  // A missing or null key reads as false, but a key of any other kind throws, so a malformed
  // answer is not quietly read as denied.
  auto read = [&](const char* key) {
    const engine::Value* v = r.value.find(key);
    if (!v || v->isNull()) return false;
    if (!v->isBool()) throw BridgeError("permissionStatus", std::string("\"") + key + "\" is not a boolean");
    return v->asBool();
  };
  PermissionStatus s;
  s.accessibility = read("accessibility");
  s.screen = read("screen");
  co_return s;
}

// The answer is ignored.
QCoro::Task<> InputInjector::bringToFront() { co_await InputChannel::call("focus"); }

QCoro::Task<> InputInjector::setDisplay(QString sourceId, int index) {
  co_await InputChannel::call("setDisplay", displayArgs(sourceId, index));
}

QCoro::Task<bool> InputInjector::screenLocked() {
  engine::MethodResponse r = co_await InputChannel::call("screenLocked");
  co_return boolAnswer(r);
}

// Completes at once with no channel call.
QCoro::Task<> InputInjector::shareService() { co_return; }

}  // namespace kelo
