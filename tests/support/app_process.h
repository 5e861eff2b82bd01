#pragma once

#include <memory>
#include <optional>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>

#include "tests/support/accessible_tree.h"
#include "tests/support/secret_service.h"
#include "tests/support/x_desktop.h"
#include "tests/support/xvfb.h"

namespace kelo::test {

// The program KeloRemote running as one user on a desktop of its own: a home
// folder with its XDG folders, a session bus with an unlocked keyring, an X
// server with a keyboard layout, and accessibility over that bus so that the
// test can find its controls. The program and everything started here die
// with the test process, whatever way it ends.
class AppProcess {
 public:
  struct Options {
    QString program;                        // the KeloRemote binary
    QSize screen{1280, 800};
    QString layout = QStringLiteral("tr");  // the X keyboard layout
  };

  explicit AppProcess(Options options);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Brings up the desktop and starts the program with `environment` added to
  // its own (KELO_SIGNAL_URL, …); false with error() set on failure.
  bool start(const QProcessEnvironment& environment = {});
  // Ends the program as the desktop does at logout (SIGTERM), then kills it if it lingers.
  void stop();
  QString error() const { return error_; }
  bool running() const { return app_.state() == QProcess::Running; }
  qint64 pid() const { return app_.processId(); }

  QString display() const { return xvfb_ ? xvfb_->display() : QString(); }
  XDesktop& desktop() { return *desktop_; }
  AccessibleTree& ui() { return *ui_; }
  QString home() const { return home_.path(); }
  // Where this user's received files land.
  QString downloads() const { return home_.filePath(QStringLiteral("Downloads/KeloRemote")); }
  // The device ID the program stored after its first registration.
  std::optional<QString> storedId() const;
  // Everything the program wrote to standard output and error so far.
  QByteArray log();
  // The environment of another program on this desktop (DISPLAY, the bus, HOME).
  QProcessEnvironment desktopEnvironment() const;

 private:
  Options options_;
  QTemporaryDir home_;
  std::unique_ptr<SecretService> bus_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<AccessibleTree> ui_;
  QProcess app_;
  QByteArray log_;
  QString error_;
};

}  // namespace kelo::test
