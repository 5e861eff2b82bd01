#include <QApplication>

#include "app/main.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelo::engine::Engine engine;
  engine.run([] { return kelo::main(); });
  return app.exec();
}
