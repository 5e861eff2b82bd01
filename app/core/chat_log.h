#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace kelo {

// One chat message; never changed after it is made.
class ChatMsg {
 public:
  // time() is the moment of construction, in local time.
  ChatMsg(QString text, bool mine);

  // The message as sent or received, already trimmed by the session.
  const QString& text() const { return text_; }
  // Written by this side's user.
  bool mine() const { return mine_; }
  const QDateTime& time() const { return time_; }

 private:
  QString text_;
  bool mine_;
  QDateTime time_;
};

// The text chat of one peer session, with the count of the peer's messages the
// user has not seen. The session that made the log owns it; a chat panel that
// shows it sets panelOpen() and marks it read. changed() follows every change
// of the messages or of unread().
class ChatLog : public QObject {
  Q_OBJECT
 public:
  explicit ChatLog(QObject* parent = nullptr);

  const QList<ChatMsg>& messages() const { return messages_; }
  // Messages from the peer added while no chat panel was open, since the last markRead().
  int unread() const { return unread_; }
  bool panelOpen() const { return panelOpen_; }
  // Written by the chat panel: true when it opens, false when it closes. Does not notify.
  void setPanelOpen(bool open) { panelOpen_ = open; }

  // Appends the message; a peer's message counts as unread while no panel is open.
  void add(ChatMsg msg);
  // Sets unread() to 0. Notifies only when it was not 0, so that a listener may
  // call it on every notification without looping.
  void markRead();
  // Removes every message and sets unread() to 0; notifies even when already empty.
  void clear();

 Q_SIGNALS:
  void changed();

 private:
  QList<ChatMsg> messages_;
  int unread_ = 0;
  bool panelOpen_ = false;
};

}  // namespace kelo
