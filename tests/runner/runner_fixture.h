#pragma once

#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "engine/method_channel.h"
#include "runner/input_injector.h"
#include "runner/system/recording_system.h"

namespace kelo::runner::test {

// A map argument from key/value pairs.
engine::Value msg(std::initializer_list<std::pair<const std::string, engine::Value>> entries);

// An injector over the recording backend, reachable directly and through its
// channel on a messenger of its own.
struct InjectorFixture : ::testing::Test {
  RecordingSystem system;
  std::unique_ptr<InputInjector> injector;
  engine::Messenger messenger;
  engine::MethodChannel app{&messenger, "kelo/input"};

  InjectorFixture();
  void make();
  engine::MethodResponse call(const std::string& method, engine::Value args = {});
  // Events posted so far, then forgets them.
  std::vector<Event> take();
};

}  // namespace kelo::runner::test
