#pragma once

#include <functional>

#include <QWindow>
#include <qcoro/qcorotask.h>

// Full-screen control of the app's main window: the top-level window that shows
// the app's root view (the host program's window when it has one).
namespace kelo::fullscreen_io {

// Finds the main window when it is needed; null while there is none.
using WindowSource = std::function<QWindow*()>;

// Prepares full-screen control with the window source the entry point hands
// in; awaited once at program start, before the application root runs. Fails
// without a GUI application or without a source.
QCoro::Task<> initWindow(WindowSource mainWindow);

// Switches the main window into or out of full screen and returns the new state
// (the opposite of what was read). Fails when there is no main window yet.
QCoro::Task<bool> toggle();

}  // namespace kelo::fullscreen_io
