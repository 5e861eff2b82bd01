#pragma once

#include <QPointer>
#include <QWidget>

namespace kelo::engine {
class Engine;
}

namespace kelo {

// The application root: the standard shell with the title "KeloRemote", the light
// or dark theme as the desktop's appearance picks, and the home page as its
// first screen. Pages are pushed onto it; it holds no state of its own.
class KeloRemoteApp {
 public:
  static constexpr const char* kTitle = "KeloRemote";

  // Builds the shell and hands it to the engine as the app's root view. Returns the
  // shell widget (a page stack whose first page is the home page).
  static QWidget* run(engine::Engine& engine);
};

}  // namespace kelo
