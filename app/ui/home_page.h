#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/core/host_session.h"
#include "app/core/incoming_request.h"
#include "app/core/lan_discovery.h"
#include "app/platform/permission_status.h"

namespace kelo {

class ApprovalDialog;
class IconButton;
class MyIdCard;

// The first screen of the application. It stays beneath every page pushed over
// it for the whole run and owns the run's only HostSession and LanDiscovery, so
// every running copy is a host from the moment the page starts: it registers
// at once, announces its ID on the LAN, decides each incoming request (trusted
// device or matching password: accepted; wrong password: refused silently;
// otherwise the approval dialog, one per request, several at once) and raises
// the hosting notices. It checks the system permissions at start and whenever
// the application returns to the foreground.
//
// The page closes when its window closes (or when it is destroyed): then it
// stops listening, and the host session and the discovery are disposed.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  // The page's collaborators; tests replace them.
  struct Options {
    HostSession::Dependencies host;  // empty members take the program's own
    LanDiscovery::Options lan;
  };

  explicit HomePage(QWidget* parent = nullptr);
  explicit HomePage(Options options, QWidget* parent = nullptr);
  ~HomePage() override;
  HomePage(const HomePage&) = delete;
  HomePage& operator=(const HomePage&) = delete;

  // Null once the page has closed.
  HostSession* hostSession() const { return host_.get(); }
  LanDiscovery* lanDiscovery() const { return lan_; }
  // The last permission check's result; none until the first check ends.
  const std::optional<PermissionStatus>& permissionStatus() const { return permissions_; }
  MyIdCard* idCard() const { return card_; }
  // Opens the host's security settings.
  IconButton* settingsButton() const { return settings_; }
  // The approval dialog on screen for a request, by its session ID.
  ApprovalDialog* approvalDialog(const QString& sid) const;
  QStringList openApprovals() const { return approvals_.keys(); }
  bool isClosed() const { return closed_; }

  // Closes the page: what its window closing, or the end of the run, does.
  void closePage();

  // Runs the event loop until every host session of a closed page has been
  // disposed, at most for `limit`. The end of the run waits here, so that a
  // running session's "bye" still reaches the server.
  static void finishDisposals(std::chrono::milliseconds limit);
  static int pendingDisposals();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void startHosting(HostSession::Dependencies dependencies);
  QCoro::Task<> checkPermissions(bool request);
  QCoro::Task<> onRequest(IncomingRequest request);
  void onWithdrawn(const QString& sid);
  void onReceivedFile(const ReceivedFile& file);
  QCoro::Task<> onChat(QString text);
  void notice(const QString& text);
  void rebuild();
  void watchWindow();

  std::unique_ptr<HostSession> host_;
  QList<QMetaObject::Connection> subscriptions_;
  std::optional<PermissionStatus> permissions_;
  QHash<QString, QPointer<ApprovalDialog>> approvals_;
  LanDiscovery* lan_;
  QMetaObject::Connection lifecycle_;
  QPointer<QWidget> window_;  // the window whose closing closes the page
  MyIdCard* card_ = nullptr;
  IconButton* settings_ = nullptr;
  bool closed_ = false;
};

}  // namespace kelo
