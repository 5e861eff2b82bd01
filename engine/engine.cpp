/*
 * Keeps a process-wide pointer to the newest living Engine, places the app's root view in the host
 * window (or shows it alone), and starts the app's coroutine entry point from the event loop. Each
 * constructor pushes itself as current, and the destructor restores the previous engine only while
 * this one is still current.
 */
#include "engine/engine.h"

#include <QLoggingCategory>
#include <QMainWindow>
#include <QMetaObject>
#include <QVBoxLayout>

namespace kelo::engine {

Q_LOGGING_CATEGORY(lcEngine, "kelo.engine")

namespace {
Engine* g_current = nullptr;
}

Engine::Engine(QObject* parent) : QObject(parent), plugins_(*this), previous_(g_current) { g_current = this; }

Engine::~Engine() {
  // An engine that a newer one has displaced leaves the current pointer alone.
  if (g_current == this) g_current = previous_;
}

Engine* Engine::current() { return g_current; }

void Engine::setHostWindow(QWidget* host) { host_ = host; }

QWidget* Engine::setRootView(QWidget* view) {
  // Passing the same view again keeps it; a different earlier view is deleted once control returns
  // to the event loop.
  if (root_ && root_ != view) root_->deleteLater();
  root_ = view;
  if (!view) return nullptr;
  if (!host_) {
    view->show();
    return view;
  }
  if (auto* main = qobject_cast<QMainWindow*>(host_.data())) {
    // QMainWindow deletes any earlier central widget here.
    main->setCentralWidget(view);
  } else {
    auto* layout = host_->layout();
    // A plain host without a layout gets a margin-free vertical one, so the view fills it.
    if (!layout) {
      layout = new QVBoxLayout(host_);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(view);
  }
  host_->show();
  return host_->window();
}

QWindow* Engine::mainWindow() const {
  QWidget* shown = host_ ? host_.data() : root_.data();
  // windowHandle() stays null until the native window exists.
  return shown ? shown->window()->windowHandle() : nullptr;
}

void Engine::run(EntryPoint entry) {
  QMetaObject::invokeMethod(
      this,
      [this, entry = std::move(entry)]() {
        QPointer<Engine> self(this);
        // A captureless lambda takes entry and self as parameters because coroutine parameters are
        // copied into the frame, whereas captures would dangle once the outer lambda returns.
        auto task = [](EntryPoint entry, QPointer<Engine> self) -> QCoro::Task<> {
          try {
            co_await entry();
          } catch (const std::exception& e) {
            qCCritical(lcEngine) << "app entry point failed:" << e.what();
          }
          // The engine may have been destroyed while the entry point was suspended.
          if (self) Q_EMIT self->entryFinished();
        };
        task(entry, self);
      },
      Qt::QueuedConnection);
}

}  // namespace kelo::engine
