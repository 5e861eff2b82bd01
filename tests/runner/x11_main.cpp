// main() of the X11 tests: a private Xvfb with two monitors, left (primary,
// 640x800 at 0,0) and right (640x400 at 640,400), and a QApplication on it.
// KELO_TEST_XFT_DPI sets the desktop's Xft.dpi before Qt starts, as a scaled
// desktop does (192: every window at a device-pixel ratio of 2).
#include <QApplication>
#include <QProcess>
#include <QStyleHints>
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
  // Held until Qt has connected: the server resets, dropping the resource,
  // when its last client goes.
  Display* resources = XOpenDisplay(nullptr);
  const QByteArray dpi = qgetenv("KELO_TEST_XFT_DPI");
  if (!dpi.isEmpty() && resources) {
    const QByteArray text = "Xft.dpi:\t" + dpi + "\n";
    XChangeProperty(resources, DefaultRootWindow(resources), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.constData()), static_cast<int>(text.size()));
    XSync(resources, False);
  }
  // No session bus: nothing may start one for this test.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelo-test-bus");
  QApplication app(argc, argv);
  if (resources) XCloseDisplay(resources);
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
