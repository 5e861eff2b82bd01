#include "tests/support/xvfb.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>

namespace kelo::test {

Xvfb::Xvfb(int width, int height, const QStringList& extraArgs) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // -displayfd: the server picks a free display and writes its number to the pipe.
  // It listens only on the abstract socket of this network namespace: -displayfd
  // makes no lock file, so a socket file in /tmp could be taken over by another
  // test program's server that picked the same number. -noreset: the server
  // would otherwise reset when its last client leaves, and a client connecting
  // during the reset fails or hangs.
  QStringList args{QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-nolisten"),
                   QStringLiteral("unix"), QStringLiteral("-noreset"), QStringLiteral("+extension"),
                   QStringLiteral("RANDR")};
  args += extraArgs;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The server dies with the test program, even when that crashes, so a crashed
  // test never leaves an X server holding CTest's output pipe open.
  process_.setChildProcessModifier([fd = fds[0]] {
    ::close(fd);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  });
  process_.start(QStringLiteral("Xvfb"), args);
  ::close(fds[1]);
  if (!process_.waitForStarted(10000)) {
    ::close(fds[0]);
    return;
  }
  QByteArray number;
  char c;
  QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.isEmpty()) display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

Xvfb::~Xvfb() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }
}

void Xvfb::exportDisplay() const { qputenv("DISPLAY", display_.toLocal8Bit()); }

}  // namespace kelo::test
