#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/core/files/file_progress.h"
#include "app/core/session/host_session.h"
#include "app/ui/kelo_theme.h"

class QLabel;

class QBoxLayout;

namespace kelo {

class Button;
class ClampedLabel;
class QrView;

// The card at the top of the home page: this computer's device ID in groups of
// three, its standing as a host, ways to share the ID (copy it, copy the web
// link, a QR code of the link) and, while a viewer is connected, the host's
// controls for that session: microphone, chat, sending files, privacy mode and
// ending the session. It keeps no state of its own: the home page calls
// refresh() whenever the host session changes.
class MyIdCard : public QWidget {
  Q_OBJECT
 public:
  explicit MyIdCard(HostSession* session, QWidget* parent = nullptr);

  HostSession* session() const { return session_; }
  // The session goes away at the end of the run; the card then shows no ID.
  void setSession(HostSession* session);
  // Reads the session again.
  void refresh();
  // On a narrow window the QR code stands below the ID and its buttons
  // instead of beside them.
  void setStacked(bool stacked);
  bool isStacked() const { return stacked_; }

  // The web link for an ID: the web-app address with "?id=" and the nine digits.
  static QString webLink(const QString& id);
  // The status line's text for the session's state, and the colour of its dot.
  static QString statusText(const HostSession& session);
  static QColor statusColor(HostState state, const ColorScheme& colors);
  // The percentage the send-files button shows while a file goes out (halves
  // round away from zero; 0 while the size is unknown); none while nothing is
  // being sent (no transfer, or the last one confirmed or failed).
  static std::optional<int> sendingPercent(const std::optional<FileProgress>& outgoing);

  QLabel* idLabel() const { return id_; }
  ClampedLabel* statusLabel() const { return status_; }
  QrView* qrCode() const { return qr_; }
  Button* copyIdButton() const { return copyId_; }
  Button* copyLinkButton() const { return copyLink_; }
  Button* micButton() const { return mic_; }
  Button* chatButton() const { return chat_; }
  Button* sendFilesButton() const { return sendFiles_; }
  Button* privacyButton() const { return privacy_; }
  Button* endSessionButton() const { return end_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class StatusDot;

  // The viewer's session the controls act on; null when none runs.
  HostPeerSession* runningPeer() const;
  // Follows this chat's own changes (none: no session runs).
  void watchChat(ChatLog* chat);
  // Lets the user pick files and sends them to the viewer one after the other.
  QCoro::Task<> sendFiles();
  void copyId();
  void copyLink();
  void notice(const QString& text);
  void applyColors();

  QPointer<HostSession> session_;
  QMetaObject::Connection chatWatch_;
  QPointer<ChatLog> watchedChat_;
  QBoxLayout* row_ = nullptr;
  bool stacked_ = false;
  QLabel* id_;
  StatusDot* dot_;
  ClampedLabel* status_;
  Button* copyId_;
  Button* copyLink_;
  Button* mic_;
  Button* chat_;
  Button* sendFiles_;
  Button* privacy_;
  Button* end_;
  QrView* qr_;
};

}  // namespace kelo
