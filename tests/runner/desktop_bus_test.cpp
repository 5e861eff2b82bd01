// The lock flag and idle-sleep inhibition over a private session bus with
// stand-ins for the desktop's screen saver and power manager.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "runner/system/desktop_session.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner {
namespace {

// The desktop services a test answers with; they live on a thread of their
// own because the program's calls block the main thread until they return.
class FakeDesktop : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  // Atomics, because the service thread writes these from D-Bus calls while the test thread reads
  // them.
  std::atomic<bool> locked{false};
  std::atomic<int> inhibits{0};
  std::atomic<uint> released{0};

 public Q_SLOTS:
  // Exported as GetActive on the ScreenSaver interface; it answers the current value of locked.
  bool GetActive() { return locked; }
};

class FakePowerManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
 public:
  explicit FakePowerManager(FakeDesktop* desktop) : desktop_(desktop) {}
 public Q_SLOTS:
  uint Inhibit(const QString& application, const QString& reason) {
    // Only application "KeloRemote" with a non-empty reason counts, so the expected count of 1
    // also checks both arguments. The cookie is always 42.
    if (application == QLatin1String("KeloRemote") && !reason.isEmpty()) ++desktop_->inhibits;
    return 42;
  }
  // Keeps the cookie handed back, so the test can see that the 42 it gave out was the one
  // released.
  void UnInhibit(uint cookie) { desktop_->released = cookie; }

 private:
  FakeDesktop* desktop_;
};

struct DesktopBusTest : ::testing::Test {
  QTemporaryDir dir;
  QProcess daemon;
  QThread serviceThread;
  FakeDesktop* desktop = nullptr;
  FakePowerManager* power = nullptr;

  void SetUp() override {
    // The socket lives in the temporary directory, so the daemon serves this test alone.
    const QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"),
                                                 QStringLiteral("--address=") + address, QStringLiteral("--nofork"),
                                                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    // With --print-address the daemon writes its address once it listens, so readable output means
    // it is ready.
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    // Set before any session-bus use in the test, so DesktopSession reaches this daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    serviceThread.start();
    desktop = new FakeDesktop;
    power = new FakePowerManager(desktop);
    // Moved to the service thread, so their slots run there while the main thread blocks waiting
    // on a call.
    desktop->moveToThread(&serviceThread);
    power->moveToThread(&serviceThread);
    std::atomic<bool> ready{false};
    // The lambda is queued to the desktop's thread. The connection and registrations are made
    // there, and SetUp waits on ready before any test runs.
    QMetaObject::invokeMethod(desktop, [&, address] {
      auto bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-desktop"));
      bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), desktop, QDBusConnection::ExportAllSlots);
      bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
      bus.registerObject(QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"), power,
                         QDBusConnection::ExportAllSlots);
      bus.registerService(QStringLiteral("org.freedesktop.PowerManagement"));
      ready = true;
    });
    ASSERT_TRUE(kelo::test::waitUntil([&] { return ready.load(); }));
  }

  void TearDown() override {
    // deleteLater must run before the thread quits, so the objects are destroyed on their own
    // thread.
    if (power) power->deleteLater();
    if (desktop) desktop->deleteLater();
    serviceThread.quit();
    serviceThread.wait();
    daemon.terminate();
    daemon.waitForFinished(5000);
    // Unset so that later tests do not reach a daemon that is gone.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

TEST_F(DesktopBusTest, TheLockFlagAndTheIdleInhibitionComeFromTheSession) {
  EXPECT_EQ(DesktopSession::screenLocked(), false);
  desktop->locked = true;
  EXPECT_EQ(DesktopSession::screenLocked(), true);

  auto token = DesktopSession::inhibitIdleSleep(QStringLiteral("KeloRemote uzaktan erişim"));
  // Counted at once, because the inhibit call blocks until the service answers.
  EXPECT_EQ(desktop->inhibits.load(), 1);
  EXPECT_EQ(desktop->released.load(), 0u);
  token.reset();
  // Dropping the token gives back cookie 42; the release may arrive later, hence the wait.
  EXPECT_TRUE(kelo::test::waitUntil([&] { return desktop->released.load() == 42u; }));
}

}  // namespace
}  // namespace kelo::runner

#include "desktop_bus_test.moc"
