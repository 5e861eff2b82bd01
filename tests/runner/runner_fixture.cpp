#include "tests/runner/runner_fixture.h"

#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {

engine::Value msg(std::initializer_list<std::pair<const std::string, engine::Value>> entries) {
  return engine::Value(engine::ValueMap(entries));
}

InjectorFixture::InjectorFixture() {
  system.displays = {{1, QRectF(0, 0, 1440, 900)}, {7, QRectF(1440, 0, 2560, 1440)}};
  system.screenList = {{DisplayId{1}, QRect(0, 0, 1440, 900)}, {DisplayId{7}, QRect(1440, 0, 2560, 1440)}};
  system.useUsLayout();
  make();
}

void InjectorFixture::make() {
  injector = std::make_unique<InputInjector>(system);
  injector->registerWith(&messenger);
}

engine::MethodResponse InjectorFixture::call(const std::string& method, engine::Value args) {
  auto task = [&]() -> QCoro::Task<engine::MethodResponse> { co_return co_await app.invoke(method, args); };
  return kelo::test::runTask(task());
}

std::vector<Event> InjectorFixture::take() { return std::exchange(system.posted, {}); }

}  // namespace kelo::runner::test
