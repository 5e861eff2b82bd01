#pragma once

class QWidget;

namespace kelo {

class HostSession;

// Opens the chat of the hosted session in a bottom sheet over the window that
// shows `context` (0.6 of the window's height) and returns at once. What the
// host's user writes goes to the viewer through the session. When the session's
// chat is open already, that sheet comes to the front instead.
void openHostChat(QWidget* context, HostSession* session);

// Whether what arrives in the session's chat is read as it comes: its sheet is
// open on top of the window of `context`, and that window is the active one.
bool hostChatInView(QWidget* context, HostSession* session);

}  // namespace kelo
