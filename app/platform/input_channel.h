#pragma once

#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "base/json.h"
#include "engine/method_channel.h"

namespace kelo {

// A call on the host program's channel did not succeed: the native side answered
// an error, or nothing handles the method (notImplemented() is then true).
class BridgeError : public std::runtime_error {
 public:
  BridgeError(const std::string& method, const engine::MethodResponse& response);
  BridgeError(const std::string& method, const std::string& what);

  const std::string& code() const { return code_; }
  bool notImplemented() const { return notImplemented_; }

 private:
  std::string code_;
  bool notImplemented_ = false;
};

// The one channel between the app library and the host program, "kelo/input".
// It runs on the messenger it is given: the entry point hands it the engine's,
// tests hand it their own.
class InputChannel {
 public:
  InputChannel() = delete;

  static constexpr const char* kName = "kelo/input";

  // Calls the method and returns the host program's answer as it came (success,
  // error or not implemented). Without a messenger the answer is "not implemented".
  static QCoro::Task<engine::MethodResponse> call(std::string method, engine::Value arguments = {});

  // The messenger that carries the calls (not owned; forgotten when it is
  // destroyed); nullptr leaves the channel without one.
  static void setMessenger(engine::Messenger* messenger);
};

// A JSON value as a value of the channel's codec (objects become maps; their key
// order does not travel).
engine::Value toChannelValue(const Json& json);

}  // namespace kelo
