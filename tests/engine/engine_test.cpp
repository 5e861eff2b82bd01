/*
 * Tests the engine's plugin registry, its current-instance tracking, how run() schedules an entry
 * coroutine and signals entryFinished, and where setRootView places the root view. Each test
 * builds its own Engine. The tests that wait spin the event loop through waitUntil until a flag
 * set by a connected slot turns true.
 */
#include "engine/engine.h"

#include <QMainWindow>
#include <gtest/gtest.h>

#include "tests/support/qt_test_main.h"

using namespace kelo::engine;
using kelo::test::waitUntil;

namespace {

// Six registrations name "drop" twice, and the second one is ignored. So names() and the attach
// callbacks both see five names in first-registration order, and each callback receives the engine
// that registered it.
TEST(PluginRegistry, KeepsOrderIgnoresDuplicatesAndAttaches) {
  Engine engine;
  std::vector<std::string> attached;
  for (const char* name : {"drop", "file_picker", "webrtc", "drop", "prefs", "url"})
    engine.plugins().registerPlugin(name, [&, name](Engine& e) {
      EXPECT_EQ(&e, &engine);
      attached.push_back(name);
    });
  const std::vector<std::string> expected{"drop", "file_picker", "webrtc", "prefs", "url"};
  EXPECT_EQ(engine.plugins().names(), expected);
  EXPECT_EQ(attached, expected);
  EXPECT_TRUE(engine.plugins().has("webrtc"));
  EXPECT_FALSE(engine.plugins().has("camera"));
}

// Engines nest like a stack: destroying b makes current() point back to a, and destroying a leaves
// nullptr.
TEST(Engine, CurrentFollowsLifetime) {
  EXPECT_EQ(Engine::current(), nullptr);
  {
    Engine a;
    EXPECT_EQ(Engine::current(), &a);
    {
      Engine b;
      EXPECT_EQ(Engine::current(), &b);
    }
    EXPECT_EQ(Engine::current(), &a);
  }
  EXPECT_EQ(Engine::current(), nullptr);
}

TEST(Engine, RunsEntryPointOnTheEventLoop) {
  Engine engine;
  bool ran = false, finished = false;
  QObject::connect(&engine, &Engine::entryFinished, [&] { finished = true; });
  engine.run([&]() -> QCoro::Task<> {
    ran = true;
    co_return;
  });
  // run() only schedules the coroutine, so it has not started by the time run() returns.
  EXPECT_FALSE(ran);
  ASSERT_TRUE(waitUntil([&] { return finished; }));
  EXPECT_TRUE(ran);
}

TEST(Engine, AThrowingEntryPointStillFinishes) {
  Engine engine;
  bool finished = false;
  QObject::connect(&engine, &Engine::entryFinished, [&] { finished = true; });
  engine.run([]() -> QCoro::Task<> {
    throw std::runtime_error("boom");
    co_return;
  });
  ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST(Engine, RootViewGoesIntoTheHostWindow) {
  Engine engine;
  QMainWindow host;
  engine.setHostWindow(&host);
  auto* view = new QWidget;
  EXPECT_EQ(engine.setRootView(view), &host);
  EXPECT_EQ(host.centralWidget(), view);
  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(engine.mainWindow(), host.windowHandle()) << "the host window is the main window";
}

TEST(Engine, WithoutHostTheRootViewIsItsOwnWindow) {
  Engine engine;
  std::unique_ptr<QWidget> view(new QWidget);
  EXPECT_EQ(engine.setRootView(view.get()), view.get());
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(engine.mainWindow(), view->windowHandle());
}

TEST(Engine, NoMainWindowBeforeAViewIsShown) {
  Engine engine;
  EXPECT_EQ(engine.mainWindow(), nullptr);
}

}  // namespace
