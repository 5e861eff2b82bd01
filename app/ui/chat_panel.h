#pragma once

#include <functional>

#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include "app/core/chat_log.h"

class QScrollArea;
class QVBoxLayout;

namespace kelo {

class Button;
class ClampedLabel;

// The chat of one session: a header, the messages as bubbles (own ones at the
// right, the other side's at the left) and a field to write in. The panel sends
// nothing itself: it shows the session's ChatLog and hands what the user writes
// to the send action, which adds the message to the log. The viewer page shows it
// beside or under the remote screen, the home page in a sheet for the hosted
// session.
//
// While the panel exists it counts as open: the log's panelOpen() is true, so the
// peer's messages do not count as unread, and the unread count is reset when the
// panel is made and at every change of the log. Destroying the panel sets
// panelOpen() back to false. The panel never changes the log's messages.
class ChatPanel : public QWidget {
  Q_OBJECT
 public:
  using SendAction = std::function<void(const QString& text)>;
  using CloseAction = std::function<void()>;

  // Bubbles are at most this wide.
  static constexpr int kMaxBubbleWidth = 260;

  // `log` belongs to the session and may go before the panel. Without `onClose`
  // the header has no close button.
  ChatPanel(ChatLog* log, SendAction onSend, CloseAction onClose = {}, QWidget* parent = nullptr);
  ~ChatPanel() override;
  ChatPanel(const ChatPanel&) = delete;
  ChatPanel& operator=(const ChatPanel&) = delete;

  ChatLog* log() const { return log_; }
  QTextEdit* input() const { return input_; }
  Button* sendButton() const { return send_; }
  // The header's close button; nullptr without a close action.
  Button* closeButton() const { return close_; }
  QScrollArea* messageArea() const { return area_; }
  // "Henüz mesaj yok", shown instead of the list while the log is empty.
  ClampedLabel* emptyText() const { return empty_; }
  // The bubbles on screen, in log order.
  QList<QWidget*> bubbles() const;

  // Sends the input's text without the blanks at both ends and clears the field;
  // a text of nothing but blanks stays in the field and sends nothing. While
  // sending is closed nothing is sent and the text stays in the field.
  void send();

  // Closes sending (the session is over) with a note that says why, shown
  // above the field, or opens it again. The field keeps what it holds.
  void setSendClosed(bool closed, const QString& note = {});
  bool sendClosed() const { return sendClosed_; }
  // What the note says once the session is over.
  static const QString& sessionEndedNote();

  // For a session that clears its chat when it ends (the host's): when the log
  // is cleared, the panel keeps the conversation it shows and the text being
  // written, lets go of the log and closes sending with sessionEndedNote().
  void keepConversationWhenCleared() { keepOnClear_ = true; }
  // The note shown while sending is closed.
  ClampedLabel* closedNote() const { return closedNote_; }

  // Lets go of the log at once, as destroying the panel would: the peer's
  // messages count as unread again. For a panel that is hidden and deleted later,
  // whose log must not stay open until the deletion runs.
  void release();

  // The panel fills the height it is given (a side panel, a part of a sheet);
  // its list never asks for more.
  bool hasHeightForWidth() const override { return false; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void changed();
  void sync();
  void jumpToEnd();

  QPointer<ChatLog> log_;
  SendAction onSend_;
  CloseAction onClose_;
  Button* close_ = nullptr;
  ClampedLabel* empty_;
  QScrollArea* area_;
  QWidget* list_;
  QVBoxLayout* rows_;
  QTextEdit* input_;
  Button* send_;
  ClampedLabel* closedNote_;
  bool sendClosed_ = false;
  bool keepOnClear_ = false;
  qint64 shown_ = 0;  // messages of the log, counted as ChatLog::added(), that have had a bubble
  bool jumpPending_ = false;
  bool focused_ = false;
};

// The time under a message: hour and minute of the local time, two digits
// each, on the 24-hour clock (09:05).
QString chatTime(const QDateTime& time);

}  // namespace kelo
