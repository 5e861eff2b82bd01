#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/core/viewer_session.h"
#include "app/ui/send_item.h"
#include "app/core/session_clock.h"
#include "app/ui/viewer/side_chat.h"
#include "app/ui/viewer/touch_gestures.h"
#include "app/ui/viewer/viewer_toolbar.h"

class QHBoxLayout;
class QLineEdit;
class QStackedWidget;

namespace kelo {

class BottomSheet;
class ChatPanel;
class Dialog;
class HeldInput;
class LockPanel;
class PointerInput;
class ReconnectPolicy;
class ShortcutBar;
class StatusView;
class StrokeBuffer;
class VideoSurface;

// The page of one outgoing remote session. It creates and owns one
// ViewerSession, shows what the session is doing (connecting, waiting for the
// host's approval, the host's locked screen, the live screen, the end),
// replaces itself by a fresh page to reconnect (after a dropped connection,
// and while a restarting host comes back), and records the host's name and
// MAC addresses in the recent connections.
//
// Layout: the toolbar at the top (hidden on request while connected), under it
// the body beside the chat panel, the shortcut bar, and a hidden one-pixel text
// field that passes what is typed into it (an on-screen keyboard) to the host.
// The whole page takes dropped files and sends them to the host.
//
// The page lives as long as its identity: in a tab until the tab closes or
// gets a new page, alone until its page is popped or replaced. When it goes,
// its session is hung up and disposed.
class ViewerPage : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    // Closes the page's tab; without it, the page pops itself.
    std::function<void()> onClose;
    // Replaces the page by a fresh one with that deadline; without it, the page replaces itself.
    std::function<void(std::optional<QDateTime> bootDeadline)> onRestart;
    // Told the host's name once the session reports it.
    std::function<void(const QString& name)> onHostName;
  };

  // What the page uses of its surroundings; empty members take the program's own.
  struct Environment {
    ViewerSession::Dependencies session;  // handed to the page's ViewerSession
    std::shared_ptr<SessionClock> clock;  // reconnection, drawing, unlock waits (SessionClock::standard())
    std::function<QDateTime()> now;       // local clock (the system's)
    std::function<QCoro::Task<bool>()> toggleFullScreen;  // fullscreen_io::toggle
    // The open-file dialog: the chosen paths, none when cancelled.
    std::function<QCoro::Task<QStringList>(QWidget* parent)> pickFiles;
    std::optional<TouchGestures::Thresholds> touch;  // the platform's
  };

  static constexpr int kChatWidth = 320;
  static constexpr int kWideChatWindow = 760;
  static constexpr std::chrono::milliseconds kNoticeDuration{2000};
  static constexpr std::chrono::milliseconds kUnlockTypeDelay{600};
  static constexpr std::chrono::milliseconds kUnlockEnterDelay{200};
  static constexpr int kDefaultPenColor = 0xFF3B30;

  ViewerPage(QString id, QString deviceName, std::optional<QString> password,
             std::optional<QDateTime> bootDeadline = std::nullopt, Callbacks callbacks = {},
             Environment environment = {}, QWidget* parent = nullptr);
  ~ViewerPage() override;
  ViewerPage(const ViewerPage&) = delete;
  ViewerPage& operator=(const ViewerPage&) = delete;

  const QString& id() const { return id_; }
  const std::optional<QDateTime>& bootDeadline() const { return bootDeadline_; }
  ViewerSession& session() const { return *session_; }

  // --- the page's state ---
  bool showStats() const { return showStats_; }
  bool dragging() const { return dragging_; }
  bool showToolbar() const;
  bool chatOpen() const { return chatOpen_; }
  bool drawMode() const;
  int penColor() const;
  bool smartKeys() const { return smartKeys_; }
  const PointerInput& pointer() const { return *pointer_; }
  // The keys and buttons this page holds down on the host.
  const HeldInput& held() const { return *held_; }
  const StrokeBuffer& strokes() const { return *strokes_; }
  const ReconnectPolicy& reconnection() const { return *policy_; }

  // --- what it shows ---
  ViewerToolbar* toolbar() const { return toolbar_; }
  StatusView* statusView() const { return status_; }
  LockPanel* lockPanel() const { return lock_; }
  VideoSurface* videoSurface() const { return surface_; }
  // The body on screen: the status view, the lock panel or the video surface.
  QWidget* body() const;
  QWidget* chatPanel() const { return chatPanel_; }
  ShortcutBar* shortcutBar() const { return shortcutBar_; }
  QLineEdit* typeField() const { return typeField_; }
  // The chat in a bottom sheet (a narrow window), while it is open.
  ChatPanel* chatSheetPanel() const;
  // The chat beside the screen as it stands, for a page that replaces this one.
  SideChat sideChat() const;
  // Takes over the chat of the page this one replaces: open beside the screen
  // with its unsent text, where it was.
  void takeOverChat(const SideChat& chat);

  // --- what the controls do ---
  // Types the lock panel's password into the host's lock screen.
  void unlock();
  // Opens the side panel (a wide window) or a sheet with the chat.
  void openChat();
  // Closes the tab, or pops the page.
  void close();
  // Asks before restarting the host; only "Yeniden başlat" restarts it.
  QCoro::Task<> confirmRestart();
  // Files from the open-file dialog, then sent one after another.
  QCoro::Task<> pickAndSend();
  // Queues the files behind any still waiting (picks and drops alike) and
  // sends the queue in order; each waits until the one before is confirmed or failed.
  QCoro::Task<> sendFiles(QList<SendItem> files);
  // The full-screen button: entering full screen hides the toolbar.
  QCoro::Task<> toggleFullScreen();
  // The overflow menu's entries by value.
  void overflow(const QString& value);
  // Replaces the page by a fresh one (a reconnection; the deadline after a restart).
  void reconnect(std::optional<QDateTime> bootDeadline = std::nullopt);
  // Gives the keyboard back to what the page shows: the remote screen (every
  // key goes to the host), the lock panel's field, or the page itself, so that
  // no button of the toolbar or the tab strip keeps it. Only while the page is
  // on screen and no menu, dialog or sheet is open over it. After a toolbar,
  // tab or menu action, and after a sheet, dialog or the chat panel closes.
  void focusVideo();

 Q_SIGNALS:
  // After every rebuild (a session change or a change of the page's state).
  void refreshed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void onSession();
  void onChat();
  void onNotice(const QString& text);
  void onReceived(const FileProgress& file);
  void refresh();
  ViewerToolbar::View toolbarView() const;
  void showBody();
  // Brings one body (the status view, the lock panel or the video surface) on screen.
  void setBody(QWidget* body);
  void syncChat();
  void tapKey(int key, const QList<int>& mods = {});
  void sendAll(const QList<Json>& messages);
  void onTyped(const QString& text);
  void onTypedEnter();
  void send(const Json& message);
  void afterAction();

  QString id_;
  QString deviceName_;
  std::optional<QString> password_;
  std::optional<QDateTime> bootDeadline_;
  Callbacks callbacks_;
  Environment env_;

  std::unique_ptr<ViewerSession> session_;
  std::unique_ptr<StrokeBuffer> strokes_;
  std::unique_ptr<PointerInput> pointer_;
  std::unique_ptr<HeldInput> held_;
  std::unique_ptr<ReconnectPolicy> policy_;
  // One timer per unlock, so that each one types its password to the end.
  std::vector<std::unique_ptr<OneShotTimer>> unlockTimers_;

  bool showStats_ = true;
  bool dragging_ = false;
  // Files to send, in order; sendingFiles_ while one sendFiles() works through them.
  QList<SendItem> sendQueue_;
  bool sendingFiles_ = false;
  bool chatOpen_ = false;
  QString chatDraft_;  // taken over from the page before, until the panel shows it
  bool smartKeys_ = true;
  qsizetype chatSeen_ = 0;
  bool macsSaved_ = false;
  bool nameSaved_ = false;
  bool surfaceFocused_ = false;  // the video area took the focus when it first showed
  bool syncingChat_ = false;     // the chat panel is being brought in line with the session; no re-entry
  bool disposing_ = false;

  ViewerToolbar* toolbar_;
  QHBoxLayout* row_;
  QStackedWidget* bodies_;
  StatusView* status_;
  LockPanel* lock_;
  VideoSurface* surface_;
  QPointer<QWidget> chatPanel_;
  QPointer<QWidget> chatBeside_;  // the scroll area that holds the panel beside the screen
  QPointer<BottomSheet> chatSheet_;
  QPointer<Dialog> restartDialog_;
  ShortcutBar* shortcutBar_;
  QLineEdit* typeField_;
};

}  // namespace kelo
