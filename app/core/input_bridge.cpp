/*
 * Supplies the standard InputBridge. Each method forwards to the matching static InputInjector
 * call, converting Json messages with toChannelValue first.
 */
#include "app/core/input_bridge.h"

#include "app/platform/input_channel.h"
#include "app/platform/input_injector.h"

namespace kelo {

namespace {

class InjectorBridge : public InputBridge {
 public:
  QCoro::Task<> inject(Json message) override { co_await InputInjector::inject(toChannelValue(message)); }
  QCoro::Task<> draw(Json message) override { co_await InputInjector::draw(toChannelValue(message)); }
  // Results pass straight through; any handling of failures is left to InputInjector.
  QCoro::Task<bool> privacy(bool on) override { co_return co_await InputInjector::privacy(on); }
  QCoro::Task<> setDisplay(QString sourceId, int index) override {
    co_await InputInjector::setDisplay(std::move(sourceId), index);
  }
  QCoro::Task<bool> screenLocked() override { co_return co_await InputInjector::screenLocked(); }
  QCoro::Task<> shareService() override { co_await InputInjector::shareService(); }
};

}  // namespace

// Each call makes a new bridge; it holds no state of its own.
std::shared_ptr<InputBridge> InputBridge::standard() { return std::make_shared<InjectorBridge>(); }

}  // namespace kelo
