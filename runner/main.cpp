#include <QApplication>

#include "app/main.h"
#include "engine/engine.h"
#include "runner/app_delegate.h"
#include "runner/main_window.h"
#include "runner/system/system_x11.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelo::runner::X11System system;
  kelo::runner::AppDelegate delegate(system);
  kelo::engine::Engine engine;
  kelo::runner::MainWindow window(system, engine);
  window.show();
  engine.run([] { return kelo::main(); });
  return app.exec();
}
