// main() of the X11 tests: a private Xvfb with two monitors, left (primary,
// 640x800 at 0,0) and right (640x400 at 640,400), and a QApplication on it.
#include <QApplication>
#include <QProcess>
#include <QStyleHints>
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

namespace {

bool xrandr(const QStringList& arguments) {
  QProcess p;
  p.start(QStringLiteral("xrandr"), arguments);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

// Read by AddressSanitizer before the environment's options, which do not name
// suppressions of their own.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "suppressions=" KELO_XCB_ASAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
  kelo::test::Xvfb xvfb(1280, 800);
  if (!xvfb.ok()) {
    fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  xvfb.exportDisplay();
  qputenv("QT_QPA_PLATFORM", "xcb");
  // No session bus: nothing may start one for this test.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelo-test-bus");
  QApplication app(argc, argv);
  // A busy machine must not split a double click into two single ones.
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(3000);
  // The application's connection keeps the server from resetting, which would
  // drop the monitors again.
  if (!xrandr({"--setmonitor", "*LEFT", "640/169x800/211+0+0", "screen"}) ||
      !xrandr({"--setmonitor", "RIGHT", "640/169x400/106+640+400", "none"})) {
    fprintf(stderr, "xrandr could not define the monitors\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
