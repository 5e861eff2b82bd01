#pragma once

#include <QStringList>

#include "tests/support/signal_server_process.h"
#include "tests/support/app_process.h"
#include "tests/support/test_tls.h"

namespace kelo::test {

// Two copies of KeloRemote, a host and a viewer, each on a desktop of its own,
// meeting through one kelo-signal on loopback; and what their users do to
// connect.
class AppPair {
 public:
  AppPair(QSize hostScreen, QSize viewerScreen);

  // The server, both programs, and the host's ID once it has registered.
  bool start();
  QString error() const { return error_; }
  QString hostId() const { return hostId_; }
  // Where the programs meet, for a peer of the test's own, and the CA that signs the server.
  QUrl signalUrl() const { return server_.url(); }
  QString caFile() const { return tls_.caFile(); }

  // The viewer's user types the host's ID into the ID field, which has the
  // focus at start, and presses Enter.
  bool requestConnection();
  // The host's user presses "İzin ver" in the approval dialog.
  bool approve();

  AppProcess host;
  AppProcess viewer;

 private:
  bool fail(const QString& why);

  TestTls tls_;
  SignalServerProcess server_;
  QString hostId_;
  QString error_;
};

// A kelo-probe-window on one program's desktop, and the lines it reported.
class Probe {
 public:
  Probe(AppProcess& desktop, const QStringList& arguments);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Waits until a reported line starts with `prefix`; returns the newest such line.
  std::optional<QString> waitFor(const QString& prefix);
  QStringList lines() const { return lines_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
  QByteArray pending_;
  QStringList lines_;
};

}  // namespace kelo::test
