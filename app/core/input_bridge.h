#pragma once

#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

#include "base/json.h"

namespace kelo {

// What the host session asks of the host program over "kelo/input": input and
// drawing, the display that receives them, privacy mode and the lock state.
// The standard bridge is the app's InputInjector, with its rules for failures
// (privacy and the lock state read false on any failure, drawing and the
// display choice ignore failures); tests may put their own in its place.
class InputBridge {
 public:
  virtual ~InputBridge() = default;

  virtual QCoro::Task<> inject(Json message) = 0;
  virtual QCoro::Task<> draw(Json message) = 0;
  virtual QCoro::Task<bool> privacy(bool on) = 0;
  virtual QCoro::Task<> setDisplay(QString sourceId, int index) = 0;
  virtual QCoro::Task<bool> screenLocked() = 0;
  virtual QCoro::Task<> shareService() = 0;

  static std::shared_ptr<InputBridge> standard();
};

}  // namespace kelo
