/*
 * Stores a callback that finds the main window, checked once at start-up, and flips that window's
 * full-screen flag on demand; toggle relies on initWindow having stored the callback.
 */
#include "app/platform/fullscreen_io.h"

#include <stdexcept>

#include <QGuiApplication>

namespace kelo::fullscreen_io {

namespace {
WindowSource g_mainWindow;
}  // namespace

QCoro::Task<> initWindow(WindowSource mainWindow) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw std::runtime_error("full screen: no GUI application");
  if (!mainWindow) throw std::runtime_error("full screen: no main window source");
  g_mainWindow = std::move(mainWindow);
  co_return;
}

QCoro::Task<bool> toggle() {
  QWindow* w = g_mainWindow ? g_mainWindow() : nullptr;
  if (!w) throw std::runtime_error("full screen: no main window");
  // Only the full-screen bit changes, so states such as maximized are kept.
  const bool wasFull = w->windowStates() & Qt::WindowFullScreen;
  if (wasFull)
    w->setWindowStates(w->windowStates() & ~Qt::WindowFullScreen);
  else
    w->setWindowStates(w->windowStates() | Qt::WindowFullScreen);
  co_return !wasFull;
}

}  // namespace kelo::fullscreen_io
