#pragma once

#include <memory>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/core/account/account.h"
#include "app/ui/home_page.h"
#include "app/ui/kelo_remote_app.h"
#include "tests/support/signal_server_process.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/session/host_fixture.h"
#include "tests/session/scripted_host_program.h"
#include "tests/support/session/test_viewer.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/ui/requesting_viewer.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
class ApprovalDialog;
class PageStack;
class ModalLayer;
class Notices;
}  // namespace kelo

namespace kelo::test {

// The home page in a window of its own, hosting against the real kelo-signal on
// loopback: its key-value store, keyring and signalling server are the test's,
// the host program is scripted, and displays and peer connections are fakes
// (what the page shows does not depend on video). Notices stay until the test
// moves them on, and every one shown is recorded.
class HomePageTest : public ::testing::Test {
 protected:
  QTemporaryDir data;
  SignalServerProcess server;
  ScriptedHostProgram program;
  std::shared_ptr<FakeCaptureSources> capture = std::make_shared<FakeCaptureSources>();
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();  // the session's, not the desktop's
  FakePeerFactory peers;
  std::unique_ptr<Account> account;  // the page's account, signed out unless a test stores a user first
  std::unique_ptr<KeloRemoteApp> app;  // the root that owns the host; the run ends with the test
  std::unique_ptr<QWidget> window;
  QPointer<PageStack> stack;  // the pages of the window, the home page first
  QPointer<HomePage> page;
  std::vector<std::unique_ptr<RequestingViewer>> viewers;
  QStringList noticesShown;  // every notice put on screen, in order
  std::unique_ptr<TestViewer> viewer;  // a connected viewer, once connectViewer() ran
  // When set, the host reads its stored credentials through this instead of the keyring.
  std::function<QCoro::Task<std::optional<QString>>(const QString& name)> readCredential;

  void SetUp() override;
  void TearDown() override;

  // Opens the page; by default hosting against the test's server.
  void openPage();
  void openPage(const QUrl& signalUrl);
  HostSession& host() const { return *page->hostSession(); }
  // Waits until the host is registered; returns its ID.
  QString registeredId();

  // A viewer asking this host; waits until the request reached the page.
  RequestingViewer& ask(const QString& name, RequestingViewer::Auth auth);
  // A viewer on a trusted device, connected through the page (in-memory peer
  // connections, real signalling), its channels open and the page's notice of
  // it moved on.
  void connectViewer();
  // A control message from the connected viewer.
  void fromViewer(const Json& message);

  // The approval dialog of a viewer's request, once it is on screen.
  ApprovalDialog* waitDialog(const RequestingViewer& viewer);
  Notices& notices() const;
  // Moves past the notice on screen.
  void dismissNotice();
  // Open dialogs and sheets of the window, bottom to top.
  QList<ModalLayer*> layers() const;
  // The page the window shows now (the home page, or one pushed over it).
  QWidget* currentPage() const;
  // The calls of a method the host program received.
  int calls(const char* method) const { return program.count(method); }
};

}  // namespace kelo::test
