/*
 * Supplies the default InputServices: an adapter whose every operation forwards to the matching
 * static InputInjector call, so each operation inherits InputInjector's rule for failures.
 */
#include "app/platform/input_services.h"

#include "app/platform/input_injector.h"

namespace kelo {

namespace {

class ChannelInputServices final : public InputServices {
 public:
  QCoro::Task<> inject(engine::Value message) override { return InputInjector::inject(std::move(message)); }
  QCoro::Task<> draw(engine::Value message) override { return InputInjector::draw(std::move(message)); }
  QCoro::Task<bool> privacy(bool on) override { return InputInjector::privacy(on); }
  QCoro::Task<> relaunch() override { return InputInjector::relaunch(); }
  QCoro::Task<> openSettings(QString pane) override { return InputInjector::openSettings(std::move(pane)); }
  QCoro::Task<> requestOnce() override { return InputInjector::requestOnce(); }
  QCoro::Task<PermissionStatus> status() override { return InputInjector::status(); }
  QCoro::Task<> bringToFront() override { return InputInjector::bringToFront(); }
  QCoro::Task<> setDisplay(QString sourceId, int index) override {
    return InputInjector::setDisplay(std::move(sourceId), index);
  }
  QCoro::Task<bool> screenLocked() override { return InputInjector::screenLocked(); }
  QCoro::Task<> shareService() override { return InputInjector::shareService(); }
};

}  // namespace

// The function-local static is built on the first call, with initialisation that is safe across
// threads, and it lives until the program exits; every caller gets the same object.
InputServices& InputServices::channel() {
  static ChannelInputServices services;
  return services;
}

}  // namespace kelo
