#pragma once

#include <optional>

#include <QString>

#include "app/platform/input_services.h"

namespace kelo::test {

// The host program's services with no host program behind them: every call
// succeeds at once and does nothing (privacy switches, nothing is locked).
// Tests override what they watch.
class IdleInputServices : public InputServices {
 public:
  QCoro::Task<Outcome<>> inject(engine::Value) override { co_return Outcome<>(); }
  QCoro::Task<> releaseInput() override { co_return; }
  QCoro::Task<> draw(engine::Value) override { co_return; }
  QCoro::Task<bool> privacy(bool) override { co_return true; }
  QCoro::Task<Outcome<>> relaunch() override { co_return Outcome<>(); }
  QCoro::Task<Outcome<>> openSettings(QString) override { co_return Outcome<>(); }
  QCoro::Task<Outcome<>> requestOnce() override { co_return Outcome<>(); }
  QCoro::Task<Outcome<PermissionStatus>> status() override { co_return PermissionStatus{}; }
  QCoro::Task<> bringToFront() override { co_return; }
  QCoro::Task<> setDisplay(QString, int) override { co_return; }
  QCoro::Task<bool> screenLocked() override { co_return false; }
  QCoro::Task<Outcome<bool>> autostart(std::optional<bool>) override { co_return false; }
};

}  // namespace kelo::test
