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
//
// The log keeps the newest kMaxMessages messages: a peer that sends line after
// line cannot make it grow without bound, and the oldest lines make room.
class ChatLog : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kMaxMessages = 500;

  explicit ChatLog(QObject* parent = nullptr);

  // The newest messages, oldest first.
  const QList<ChatMsg>& messages() const { return messages_; }
  // Messages added since the log was made or last cleared, those that made
  // room included: messages() holds the last of them. A reader that remembers
  // it knows how many messages are new.
  qint64 added() const { return added_; }
  // Messages from the peer added while no chat panel was open, since the last markRead().
  int unread() const { return unread_; }
  bool panelOpen() const { return panelOpen_; }
  // Written by the chat panel: true when it opens, false when it closes. Does not notify.
  void setPanelOpen(bool open) { panelOpen_ = open; }

  // Appends the message, dropping the oldest beyond kMaxMessages; a peer's
  // message counts as unread while no panel is open (never more than are kept).
  void add(ChatMsg msg);
  // Sets unread() to 0. Notifies only when it was not 0, so that a listener may
  // call it on every notification without looping.
  void markRead();
  // Removes every message and sets unread() to 0; notifies even when already empty.
  void clear();

 Q_SIGNALS:
  // Just before clear() empties the log: the conversation is over.
  void clearing();
  void changed();

 private:
  QList<ChatMsg> messages_;
  qint64 added_ = 0;
  int unread_ = 0;
  bool panelOpen_ = false;
};

}  // namespace kelo
