#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/core/session/host_admission.h"
#include "app/core/session/host_session.h"
#include "app/ui/home_page.h"

class QWidget;

namespace kelo::engine {
class Engine;
}

namespace kelo {

// The application root. It owns the run's host: the HostSession, started with
// the device name as soon as the root is made, and its admission rule
// (HostAdmission); the home page and the other screens only observe them. It
// also owns the end of the run: a request to quit (the last window closed, a
// termination signal) waits until the host has ended its running session,
// delivered that session's "bye" (at most HostSession::Timings::byeDelivery)
// and closed its server connection, and then quits.
//
// The shell is the standard one: the title "KeloRemote", the light or dark
// theme as the desktop's appearance picks, and the home page as its first screen.
class KeloRemoteApp : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "KeloRemote";

  // The root's collaborators; tests replace them.
  struct Options {
    HostSession::Dependencies host;  // empty members take the program's own
    HomePage::Options home;          // its input services are the host's when none are given
  };

  explicit KeloRemoteApp(QObject* parent = nullptr);
  explicit KeloRemoteApp(Options options, QObject* parent = nullptr);
  ~KeloRemoteApp() override;
  KeloRemoteApp(const KeloRemoteApp&) = delete;
  KeloRemoteApp& operator=(const KeloRemoteApp&) = delete;

  // Makes the root for the rest of the run (a child of the application) and
  // hands its shell to the engine as the app's root view.
  static KeloRemoteApp* run(engine::Engine& engine);

  // A page stack whose first page is the home page; whoever shows it owns it.
  QWidget* makeShell();
  // The home page over this root's host; whoever shows it owns it.
  HomePage* makeHomePage(QWidget* parent = nullptr);

  HostSession& host() const { return *host_; }
  HostAdmission& admission() const { return *admission_; }

  // Ends the host for the end of the run (once; later calls wait for nothing).
  QCoro::Task<> shutdown();
  bool isShutDown() const { return shutDown_; }

 protected:
  // Holds a request to quit until the host has been shut down.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<> quitOnceShutDown();

  HomePage::Options homeOptions_;
  std::unique_ptr<HostSession> host_;
  std::unique_ptr<HostAdmission> admission_;
  bool shuttingDown_ = false;
  bool shutDown_ = false;
  bool quitting_ = false;
};

}  // namespace kelo
