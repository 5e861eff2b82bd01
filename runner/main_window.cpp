#include "runner/main_window.h"

#include "runner/plugins.h"

namespace kelo::runner {

MainWindow::MainWindow(System& system, engine::Engine& engine, QWidget* parent)
    : QMainWindow(parent),
      inputInjector_(std::make_unique<InputInjector>(system)),
      activity_(system.beginActivity(kActivityOptions, QString::fromUtf8(kActivityReason))) {
  setWindowTitle(QStringLiteral("KeloRemote"));
  resize(1100, 720);
  awake(engine);
}

MainWindow::~MainWindow() = default;

void MainWindow::awake(engine::Engine& engine) {
  // The app's root view goes into this window, which keeps the size it was
  // given. Only the size: a position set here would count as the user's
  // choice, and the window manager is to place the window.
  const QSize size = this->size();
  engine.setHostWindow(this);
  resize(size);
  registerPlugins(engine);
  inputInjector_->setMainWindow(this);
  inputInjector_->registerWith(engine.messenger());
}

}  // namespace kelo::runner
