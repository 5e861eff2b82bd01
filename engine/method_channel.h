#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

#include "engine/value.h"

namespace kelo::engine {

struct MethodCall {
  std::string method;
  Value arguments;
};

// The answer to one call: a value, an error with code and message, or "not implemented".
struct MethodResponse {
  enum class Kind { success, error, notImplemented };

  Kind kind = Kind::notImplemented;
  Value value;
  std::string errorCode;
  std::string errorMessage;
  Value errorDetails;

  static MethodResponse success(Value v = {});
  static MethodResponse error(std::string code, std::string message = {}, Value details = {});
  static MethodResponse notImplemented();

  bool isSuccess() const { return kind == Kind::success; }
  bool isError() const { return kind == Kind::error; }
  bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

// Handed to a call handler to answer its call. Copies share one answer: the first
// answer is delivered, later ones are ignored, and a call whose last copy is dropped
// unanswered is answered with the error "no_reply", so a caller never waits forever.
class MethodResult {
 public:
  using Sink = std::function<void(MethodResponse)>;
  explicit MethodResult(Sink sink);

  void success(Value v = {});
  void error(std::string code, std::string message = {}, Value details = {});
  void notImplemented();
  void respond(MethodResponse response);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using MethodCallHandler = std::function<void(const MethodCall&, MethodResult)>;

// Routes calls between the two halves of the program by channel name. Calls and
// replies are delivered asynchronously on the event loop of the messenger's thread;
// a call to a channel without a handler is answered "not implemented".
class Messenger : public QObject {
  Q_OBJECT
 public:
  explicit Messenger(QObject* parent = nullptr);
  ~Messenger() override;
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Installs the handler of a channel; an empty handler removes it.
  void setMethodCallHandler(const std::string& channel, MethodCallHandler handler);
  bool hasHandler(const std::string& channel) const;

  // Sends a call; onReply runs later on the event loop, exactly once, unless the
  // messenger is destroyed first.
  void invoke(const std::string& channel, MethodCall call, std::function<void(MethodResponse)> onReply);

 private:
  std::map<std::string, MethodCallHandler> handlers_;
};

// One named channel on a messenger, as both sides use it.
class MethodChannel {
 public:
  MethodChannel(Messenger* messenger, std::string name);

  const std::string& name() const { return name_; }
  void setMethodCallHandler(MethodCallHandler handler);
  void invokeMethod(const std::string& method, Value arguments, std::function<void(MethodResponse)> onReply);

  // Awaitable form of invokeMethod: resumes on the event loop with the reply.
  class ReplyAwaiter {
   public:
    ReplyAwaiter(QPointer<Messenger> messenger, std::string channel, MethodCall call)
        : messenger_(std::move(messenger)), channel_(std::move(channel)), call_(std::move(call)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    MethodResponse await_resume() { return std::move(response_); }

   private:
    QPointer<Messenger> messenger_;
    std::string channel_;
    MethodCall call_;
    MethodResponse response_;
  };
  ReplyAwaiter invoke(const std::string& method, Value arguments = {});

 private:
  QPointer<Messenger> messenger_;
  std::string name_;
};

}  // namespace kelo::engine
