#pragma once

class QWidget;

namespace kelo {

class HostSession;

// Opens the chat of the host's running peer session in a bottom sheet over the window that
// shows `context` (0.6 of the window's height) and returns at once. What the
// host's user writes goes to the viewer through the session. When the session's
// chat is open already, that sheet comes to the front instead.
void openHostChat(QWidget* context, HostSession* host);

}  // namespace kelo
