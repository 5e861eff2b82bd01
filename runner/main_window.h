#pragma once

#include <memory>

#include <QMainWindow>

#include "engine/engine.h"
#include "runner/input_injector.h"
#include "runner/system/system.h"

namespace kelo::runner {

// The program's one window: it hosts the app library's view, brings up the
// native side (input injector with its drawing overlay, the native services,
// the channel "kelo/input") and holds the activity that keeps the computer
// from idle sleep for the whole run.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr std::uint64_t kActivityOptions = 0xFF00FFFFFFull;
  static constexpr const char* kActivityReason = "KeloRemote uzaktan erişim";

  MainWindow(System& system, engine::Engine& engine, QWidget* parent = nullptr);
  ~MainWindow() override;

  InputInjector& inputInjector() { return *inputInjector_; }

 private:
  // Completes the window once it exists: host the engine's view, register the
  // native services, then open the channel.
  void awake(engine::Engine& engine);

  std::unique_ptr<InputInjector> inputInjector_;
  std::shared_ptr<void> activity_;
};

}  // namespace kelo::runner
