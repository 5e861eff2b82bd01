#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/platform/permission_status.h"
#include "engine/value.h"

namespace kelo {

// The host program's input, drawing and permission services as code that is
// handed them sees them: a session holds one of these instead of calling
// InputInjector directly, so a test can hand it one that records. Each
// operation keeps InputInjector's rule for what a failure means.
class InputServices {
 public:
  virtual ~InputServices() = default;

  virtual QCoro::Task<> inject(engine::Value message) = 0;
  virtual QCoro::Task<> draw(engine::Value message) = 0;
  virtual QCoro::Task<bool> privacy(bool on) = 0;
  virtual QCoro::Task<> relaunch() = 0;
  virtual QCoro::Task<> openSettings(QString pane) = 0;
  virtual QCoro::Task<> requestOnce() = 0;
  virtual QCoro::Task<PermissionStatus> status() = 0;
  virtual QCoro::Task<> bringToFront() = 0;
  virtual QCoro::Task<> setDisplay(QString sourceId, int index) = 0;
  virtual QCoro::Task<bool> screenLocked() = 0;
  virtual QCoro::Task<> shareService() = 0;

  // The services of this process: InputInjector on the channel "kelo/input".
  static InputServices& channel();
};

}  // namespace kelo
