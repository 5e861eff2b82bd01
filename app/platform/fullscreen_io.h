#pragma once

#include <qcoro/qcorotask.h>

// Full-screen control of the app's main window: the top-level window that shows
// the app's root view (the host program's window when it has one).
namespace kelo::fullscreen_io {

// Prepares full-screen control; awaited once at program start, before the
// application root runs. Fails without a GUI application or an engine.
QCoro::Task<> initWindow();

// Switches the main window into or out of full screen and returns the new state
// (the opposite of what was read). Fails when there is no main window yet.
QCoro::Task<bool> toggle();

}  // namespace kelo::fullscreen_io
