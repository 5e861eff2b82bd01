#pragma once

#include <string>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/platform/input_services.h"
#include "base/json.h"
#include "engine/method_channel.h"

namespace kelo {

// The host program's services on the channel "kelo/input": each operation is
// one method call on the messenger the channel is given, and each applies its
// rule for failures (see InputServices). Without a messenger every call is
// answered "not implemented". Holds no state of its own but the messenger.
class InputChannel final : public InputServices {
 public:
  explicit InputChannel(engine::Messenger* messenger = nullptr) : messenger_(messenger) {}

  // The channel of this process, which InputServices::channel() returns: the
  // entry point hands it the engine's messenger, tests their own.
  static InputChannel& process();

  // The messenger that carries the calls (not owned; forgotten when it is
  // destroyed); nullptr leaves the channel without one.
  void setMessenger(engine::Messenger* messenger) { messenger_ = messenger; }

  // Calls the method and returns the host program's answer as it came (success,
  // error or not implemented).
  QCoro::Task<engine::MethodResponse> call(std::string method, engine::Value arguments = {});

  QCoro::Task<Outcome<>> inject(engine::Value message) override;
  QCoro::Task<> releaseInput() override;
  QCoro::Task<> draw(engine::Value message) override;
  QCoro::Task<bool> privacy(bool on) override;
  QCoro::Task<Outcome<>> relaunch() override;
  QCoro::Task<Outcome<>> openSettings(QString pane) override;
  QCoro::Task<Outcome<>> requestOnce() override;
  QCoro::Task<Outcome<PermissionStatus>> status() override;
  QCoro::Task<> bringToFront() override;
  QCoro::Task<> setDisplay(QString sourceId, int index) override;
  QCoro::Task<bool> screenLocked() override;
  QCoro::Task<Outcome<bool>> autostart(std::optional<bool> on) override;

 private:
  // Calls a method that only answers "done": any other answer is a failure.
  QCoro::Task<Outcome<>> callForDone(std::string method, engine::Value arguments = {});

  QPointer<engine::Messenger> messenger_;
};

// A JSON value as a value of the channel's codec (objects become maps; their key
// order does not travel).
engine::Value toChannelValue(const Json& json);

}  // namespace kelo
