#include "app/platform/fullscreen_io.h"

#include <stdexcept>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "engine/engine.h"

namespace kelo::fullscreen_io {

namespace {

QPointer<engine::Engine> g_engine;

QWidget* mainWindow() {
  engine::Engine* e = g_engine ? g_engine.data() : engine::Engine::current();
  if (!e) return nullptr;
  if (QWidget* host = e->hostWindow()) return host->window();
  if (QWidget* root = e->rootView()) return root->window();
  return nullptr;
}

}  // namespace

QCoro::Task<> initWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::runtime_error("tam ekran: pencere uygulaması yok");
  engine::Engine* e = engine::Engine::current();
  if (!e) throw std::runtime_error("tam ekran: motor yok");
  g_engine = e;
  co_return;
}

QCoro::Task<bool> toggle() {
  QWidget* w = mainWindow();
  if (!w) throw std::runtime_error("tam ekran: ana pencere yok");
  const bool wasFull = w->isFullScreen();
  if (wasFull)
    w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
  else
    w->setWindowState(w->windowState() | Qt::WindowFullScreen);
  co_return !wasFull;
}

}  // namespace kelo::fullscreen_io
