#pragma once

#include <signal.h>
#include <sys/prctl.h>

#include <QProcess>

namespace kelo::test {

// Makes a child process end with the program that started it, even when that
// crashes, so that no daemon of a test outlives it.
inline void dieWithParent(QProcess& process, int signal = SIGTERM) {
  process.setChildProcessModifier([signal] { ::prctl(PR_SET_PDEATHSIG, signal); });
}

}  // namespace kelo::test
