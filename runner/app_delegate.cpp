#include "runner/app_delegate.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <QGuiApplication>

namespace kelo::runner {

namespace {

// The signal handler only writes to this pipe; the event loop reads it.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  // write can change errno under the code the signal interrupted.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

AppDelegate::AppDelegate(System& system, QObject* parent) : QObject(parent), system_(system) {
  QGuiApplication::setQuitOnLastWindowClosed(true);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);

  // If pipe2 fails, no handler is installed; nonblocking ends keep the handler from blocking on a
  // full pipe and end the drain loop once it is empty.
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  // Turns SIGTERM and SIGINT into an orderly quit through a pipe: the handler only writes one
  // byte, and a socket notifier on the read end drains it and quits the event loop, whose
  // aboutToQuit then restores the colour settings.
  connect(notifier_, &QSocketNotifier::activated, this, [] {
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

AppDelegate::~AppDelegate() {
  if (g_signalPipe[0] < 0) return;
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  delete notifier_;
  ::close(g_signalPipe[0]);
  ::close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

void AppDelegate::applicationWillTerminate() { system_.restoreColorSyncSettings(); }

}  // namespace kelo::runner
