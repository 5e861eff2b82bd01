/*
 * Carries calls between channel ends on the event loop. Messenger::invoke posts the call, looks up
 * the channel's handler, and hands it a MethodResult whose sink posts the reply back, so both the
 * call and the reply wait one event-loop turn. MethodResult copies share one State that allows
 * exactly one answer. MethodChannel binds a messenger to a name, and its ReplyAwaiter suspends a
 * coroutine until the reply arrives.
 */
#include "engine/method_channel.h"

#include "base/async.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QMetaObject>

namespace kelo::engine {

Q_LOGGING_CATEGORY(lcChannel, "kelo.engine.channel")

MethodResponse MethodResponse::success(Value v) {
  MethodResponse r;
  r.kind = Kind::success;
  r.value = std::move(v);
  return r;
}

MethodResponse MethodResponse::error(std::string code, std::string message, Value details) {
  MethodResponse r;
  r.kind = Kind::error;
  r.errorCode = std::move(code);
  r.errorMessage = std::move(message);
  r.errorDetails = std::move(details);
  return r;
}

// A default MethodResponse already has kind notImplemented.
MethodResponse MethodResponse::notImplemented() { return MethodResponse{}; }

struct MethodResult::State {
  Sink sink;
  bool answered = false;
  // State is shared by every copy of a MethodResult, so this runs when the last copy is dropped.
  ~State() {
    if (!answered && sink) sink(MethodResponse::error("no_reply", "the handler dropped the call unanswered"));
  }
};

MethodResult::MethodResult(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void MethodResult::respond(MethodResponse response) {
  if (state_->answered) {
    qCWarning(lcChannel) << "second answer to one call ignored";
    return;
  }
  // Marked before the sink runs, so a respond reached again from inside the sink counts as a
  // second answer.
  state_->answered = true;
  if (state_->sink) state_->sink(std::move(response));
}

void MethodResult::success(Value v) { respond(MethodResponse::success(std::move(v))); }
void MethodResult::error(std::string code, std::string message, Value details) {
  respond(MethodResponse::error(std::move(code), std::move(message), std::move(details)));
}
void MethodResult::notImplemented() { respond(MethodResponse::notImplemented()); }
bool MethodResult::answered() const { return state_->answered; }

Messenger::Messenger(QObject* parent) : QObject(parent) {}
Messenger::~Messenger() = default;

void Messenger::setMethodCallHandler(const std::string& channel, MethodCallHandler handler) {
  if (handler)
    handlers_[channel] = std::move(handler);
  else
    handlers_.erase(channel);
}

bool Messenger::hasHandler(const std::string& channel) const { return handlers_.count(channel) > 0; }

void Messenger::invoke(const std::string& channel, MethodCall call, std::function<void(MethodResponse)> onReply) {
  QPointer<Messenger> self(this);
  // The reply is posted, never delivered inside the handler's stack, so a caller
  // sees every answer asynchronously even when the handler answers at once.
  auto sink = [self, onReply = std::move(onReply)](MethodResponse response) mutable {
    // If the messenger is destroyed before the answer, the reply is dropped and onReply never
    // runs.
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [onReply = std::move(onReply), response = std::move(response)]() mutable {
          if (onReply) onReply(std::move(response));
        },
        Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(
      this,
      [this, channel, call = std::move(call), sink = std::move(sink)]() mutable {
        // The result exists before the lookup, so a missing handler answers through the same sink.
        // A handler that drops its copy unanswered triggers no_reply from State.
        MethodResult result(std::move(sink));
        auto it = handlers_.find(channel);
        if (it == handlers_.end()) {
          result.notImplemented();
          return;
        }
        // Copy: the handler may replace itself while running.
        MethodCallHandler handler = it->second;
        // The handler gets its own copy of result and may keep it to answer on a later turn.
        handler(call, result);
      },
      Qt::QueuedConnection);
}

MethodChannel::MethodChannel(Messenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (messenger_) messenger_->setMethodCallHandler(name_, std::move(handler));
}

void MethodChannel::invokeMethod(const std::string& method, Value arguments,
                                 std::function<void(MethodResponse)> onReply) {
  // Without a messenger the call is not sent and onReply never runs.
  if (!messenger_) return;
  messenger_->invoke(name_, MethodCall{method, std::move(arguments)}, std::move(onReply));
}

MethodChannel::ReplyAwaiter MethodChannel::invoke(const std::string& method, Value arguments) {
  // Nothing is sent until the awaiter is awaited.
  return ReplyAwaiter(messenger_, name_, MethodCall{method, std::move(arguments)});
}

void MethodChannel::ReplyAwaiter::await_suspend(std::coroutine_handle<> handle) {
  if (!messenger_) {
    // No engine: answer like a channel without a handler, still asynchronously.
    response_ = MethodResponse::notImplemented();
    resumeOnNextTurn(handle);
    return;
  }
  // The awaiter lives in the suspended coroutine's frame, so response_ is filled before
  // await_resume reads it; if the messenger dies first, the coroutine is never resumed.
  messenger_->invoke(channel_, std::move(call_), [this, handle](MethodResponse r) {
    response_ = std::move(r);
    handle.resume();
  });
}

}  // namespace kelo::engine
