#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/platform/permission_status.h"
#include "engine/value.h"

namespace kelo {

// The app library's end of the host program's input, drawing and permission
// services on the channel "kelo/input". Stateless; each operation has its own rule
// for what a failure of the host program means to its caller.
class InputInjector {
 public:
  InputInjector() = delete;

  // Injects one input message. An error answer is logged and swallowed (a lost
  // input event must not end the session); no handler at all fails the caller.
  static QCoro::Task<> inject(engine::Value message);
  // Draws on the host's overlay; every failure is ignored.
  static QCoro::Task<> draw(engine::Value message);
  // Switches privacy mode; false on any failure or when no answer came.
  static QCoro::Task<bool> privacy(bool on);
  // Reopens the host program; failures reach the caller.
  static QCoro::Task<> relaunch();
  // Opens the system settings pane "screen" or "accessibility"; failures reach the caller.
  static QCoro::Task<> openSettings(QString pane);
  // Asks the system for the permissions once per installation ("perm.asked").
  static QCoro::Task<> requestOnce();
  // The permissions; both granted when the host program does not know the method.
  static QCoro::Task<PermissionStatus> status();
  // Activates the app and brings its window to the front; failures are ignored.
  static QCoro::Task<> bringToFront();
  // Sends injected pointer input and the overlay to this display; failures are ignored.
  static QCoro::Task<> setDisplay(QString sourceId, int index);
  // Whether the screen is locked; false on any failure or when no answer came.
  static QCoro::Task<bool> screenLocked();
  // Nothing to do on this platform; completes at once.
  static QCoro::Task<> shareService();
};

}  // namespace kelo
