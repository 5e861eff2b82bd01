#pragma once

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/platform/permission_status.h"
#include "base/outcome.h"
#include "engine/value.h"

namespace kelo {

// The host program's services as the app library sees them: input injection,
// the drawing overlay, privacy, the permissions and their settings, the window,
// the display that receives input, the lock state and start at login. Code that
// needs them is handed one of these (by default channel(), the host program on
// "kelo/input"), so a test can hand it one that records.
//
// Each operation has its own rule for what a failure of the host program means
// to the caller: some turn it into false or ignore it, the others hand the
// caller an Outcome with the reason (the method, the host program's error code
// and message, or "not implemented by the host program").
class InputServices {
 public:
  virtual ~InputServices() = default;

  // Injects one input message. An error answer is logged and counts as done (a
  // lost input event must not end the session); no handler at all is a failure.
  virtual QCoro::Task<Outcome<>> inject(engine::Value message) = 0;
  // Lets go of every key and mouse button that injected input still holds
  // down (a viewer that vanished never sends its releases); failures are ignored.
  virtual QCoro::Task<> releaseInput() = 0;
  // Draws on the host's overlay; every failure is ignored.
  virtual QCoro::Task<> draw(engine::Value message) = 0;
  // Switches privacy mode; false on any failure or when no answer came.
  virtual QCoro::Task<bool> privacy(bool on) = 0;
  // Reopens the host program.
  virtual QCoro::Task<Outcome<>> relaunch() = 0;
  // Opens the system settings for "screen" or "accessibility".
  virtual QCoro::Task<Outcome<>> openSettings(QString pane) = 0;
  // Asks the system for the permissions once per installation ("perm.asked",
  // stored before the request, so a request that fails is not repeated).
  virtual QCoro::Task<Outcome<>> requestOnce() = 0;
  // The permissions; both granted when the host program does not know the
  // method; an answer of the wrong kind is a failure.
  virtual QCoro::Task<Outcome<PermissionStatus>> status() = 0;
  // Activates the app and brings its window to the front; failures are ignored.
  virtual QCoro::Task<> bringToFront() = 0;
  // Sends injected pointer input and the overlay to this display; failures are ignored.
  virtual QCoro::Task<> setDisplay(QString sourceId, int index) = 0;
  // Whether the screen is locked; false on any failure or when no answer came.
  virtual QCoro::Task<bool> screenLocked() = 0;
  // Start at login: without `on` whether it is registered, with it the switch
  // to that state and whether it succeeded. An answer that is not a boolean
  // reads as false.
  virtual QCoro::Task<Outcome<bool>> autostart(std::optional<bool> on) = 0;

  // The services of this process: the host program on the channel "kelo/input"
  // (InputChannel::process()).
  static InputServices& channel();
};

}  // namespace kelo
