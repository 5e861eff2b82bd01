#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/core/session/host_admission.h"
#include "app/core/session/host_session.h"
#include "app/core/session/incoming_request.h"
#include "app/core/lan/lan_discovery.h"
#include "app/core/recents/recent_session.h"
#include "app/platform/input_services.h"
#include "app/platform/permission_status.h"
#include "app/ui/quick_send_page.h"
#include "app/ui/viewer/viewer_page.h"

class QLineEdit;
class QVBoxLayout;

namespace kelo {

class Account;
class ApprovalDialog;
class ApprovalQueue;
class Button;
class ClampedLabel;
class ConnectBox;
class IconButton;
class MyIdCard;
class PermissionBanner;
class RecentTile;

// The first screen of the application. It stays beneath every page pushed over
// it for the whole run. It shows the run's host (the HostSession and its
// admission rule, which the application root owns) and owns the LanDiscovery:
// it announces the host's ID on the LAN, answers the questions of the host's
// admission rule (HostAdmission) with the approval dialog, one request at a
// time (ApprovalQueue), and raises the hosting notices. It checks the system
// permissions at start and whenever the application returns to the foreground.
//
// Top to bottom it shows: the header (account and settings), the permission
// banner while a permission is missing, the ID card, the connect box (connect,
// connect with the unattended-access password, send files only), the
// computers announcing themselves on the LAN, the recent connections and the
// footer. Connecting opens a tab in the session tabs and shows their page;
// sending files shows the quick-send page. The ID field has the focus when the
// window opens, and Enter in it connects.
//
// The page closes when its window closes (or when it is destroyed): then it
// stops observing the host and disposes the discovery. The host ends with the
// run, which the application root ends.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  // The page's collaborators; tests replace them.
  struct Options {
    InputServices* input = nullptr;  // the host program's services; InputServices::channel()
    LanDiscovery::Options lan;
    Account* account = nullptr;      // the process's account when null
    ViewerPage::Environment viewer;  // for the viewer pages of the session tabs
    QuickSendPage::Options quickSend;
  };

  // Observes `host` and answers `admission`'s questions; both outlive the page.
  HomePage(HostSession& host, HostAdmission& admission, Options options, QWidget* parent = nullptr);
  ~HomePage() override;
  HomePage(const HomePage&) = delete;
  HomePage& operator=(const HomePage&) = delete;

  // The host the page shows; null once the page has closed.
  HostSession* hostSession() const { return closed_ ? nullptr : host_.data(); }
  LanDiscovery* lanDiscovery() const { return lan_; }
  // The last permission check's result; none until the first check ends.
  const std::optional<PermissionStatus>& permissionStatus() const { return permissions_; }
  MyIdCard* idCard() const { return card_; }
  // Opens the host's security settings.
  IconButton* settingsButton() const { return settings_; }
  // Opens the account sheet; its label follows the account.
  Button* accountButton() const { return account_; }
  PermissionBanner* permissionBanner() const { return banner_; }
  ConnectBox* connectBox() const { return box_; }
  QLineEdit* idField() const;
  // The chips of the computers on the LAN and the tiles of the recents, in order.
  const QList<Button*>& lanChips() const { return chips_; }
  const QList<RecentTile*>& recentTiles() const { return tiles_; }
  QWidget* lanSection() const { return lanSection_; }
  QWidget* recentsSection() const { return recentsSection_; }
  ClampedLabel* footer() const { return footer_; }
  const QList<RecentSession>& recents() const { return recents_; }

  // Connects to the computer whose ID is in `text` (other characters than
  // digits are dropped; it must leave nine): remembers it in the recents under
  // `name` (the ID in groups of three when none), opens its tab and, unless the
  // tabs page is showing, shows that page and waits until it closes.
  QCoro::Task<> connectTo(QString text, std::optional<QString> name = std::nullopt,
                          std::optional<QString> password = std::nullopt);
  // Asks for the unattended-access password of the ID in the field, then connects.
  QCoro::Task<> connectWithPassword();
  // Lets the user pick files for the ID in the field and shows the quick-send page.
  QCoro::Task<> quickSend();
  // Reads the recents again.
  QCoro::Task<> loadRecents();
  // The approval dialog on screen for a request, by its session ID.
  ApprovalDialog* approvalDialog(const QString& sid) const;
  // The requests waiting for the user's answer, the one on screen first.
  QStringList openApprovals() const;
  bool isClosed() const { return closed_; }

  // Closes the page: what its window closing, or the end of the run, does.
  void closePage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void observeHost();
  QCoro::Task<> checkPermissions(bool request);
  // Asks the user about a request the admission rule leaves to them.
  void ask(const IncomingRequest& request);
  void onWithdrawn(const QString& sid);
  void onReceivedFile(const ReceivedFile& file);
  void onChat(const QString& text);
  QCoro::Task<> raiseChatNotice();
  void showChatNotice();
  void notice(const QString& text);
  void rebuild();
  void watchWindow();
  void buildLayout(QVBoxLayout* column);
  void rebuildAccount();
  void rebuildLan();
  void rebuildRecents();
  // Gives the focus back after a page pushed over this one closed.
  void returnFocus(QWidget* focused);

  QPointer<HostSession> host_;
  QPointer<HostAdmission> admission_;  // who may enter host_
  QList<QMetaObject::Connection> subscriptions_;
  std::optional<PermissionStatus> permissions_;
  ApprovalQueue* approvals_;
  LanDiscovery* lan_;
  QMetaObject::Connection lifecycle_;
  QPointer<QWidget> window_;  // the window whose closing closes the page
  Account* accountModel_;
  ViewerPage::Environment viewerEnv_;
  QuickSendPage::Options quickSendOptions_;
  QString deviceName_;
  InputServices* input_;  // the host program's services, the ones the host session is handed
  QList<RecentSession> recents_;

  Button* account_ = nullptr;
  IconButton* settings_ = nullptr;
  PermissionBanner* banner_ = nullptr;
  MyIdCard* card_ = nullptr;
  ConnectBox* box_ = nullptr;
  QWidget* lanSection_ = nullptr;
  QWidget* lanFlow_ = nullptr;
  QList<Button*> chips_;
  QList<std::pair<QString, QString>> chipsShown_;  // ID and name of each chip
  QWidget* recentsSection_ = nullptr;
  QWidget* recentsFlow_ = nullptr;
  QList<RecentTile*> tiles_;
  ClampedLabel* footer_ = nullptr;
  // The chat notice of the latest peer: how many lines it stands for and the newest.
  struct ChatNotice {
    QString key;
    QString peer;
    int lines = 0;
    QString last{};
    bool raising = false;  // the window is being brought forward before it shows
  };
  ChatNotice chatNotice_;
  bool focusedOnce_ = false;
  bool narrow_ = false;  // the window is too narrow for the wide layout
  bool closed_ = false;
};

}  // namespace kelo
