#include "runner/system/desktop_session.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace kelo::runner {

Q_LOGGING_CATEGORY(lcDesktop, "kelo.runner.system")

namespace {

constexpr int kBusTimeoutMs = 1000;

// The session bus only when the session names one: without an address the
// D-Bus library would try to start a bus of its own.
std::optional<QDBusConnection> sessionBus() {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

std::optional<QDBusConnection> systemBus() {
  auto bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

}  // namespace

std::optional<bool> DesktopSession::screenLocked() {
  if (auto bus = sessionBus()) {
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), *bus);
    saver.setTimeout(kBusTimeoutMs);
    QDBusReply<bool> active = saver.call(QStringLiteral("GetActive"));
    if (active.isValid()) return active.value();
  }
  if (auto bus = systemBus()) {
    QDBusInterface session(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
                           QStringLiteral("org.freedesktop.login1.Session"), *bus);
    session.setTimeout(kBusTimeoutMs);
    if (session.isValid()) {
      const QVariant hint = session.property("LockedHint");
      if (hint.typeId() == QMetaType::Bool) return hint.toBool();
    }
  }
  return std::nullopt;
}

std::shared_ptr<void> DesktopSession::inhibitIdleSleep(const QString& reason) {
  const QString app = QStringLiteral("KeloRemote");
  // The power manager's inhibition blocks idle suspend but not the screen
  // saver, so the display may still sleep.
  if (auto bus = sessionBus()) {
    QDBusInterface pm(QStringLiteral("org.freedesktop.PowerManagement"),
                      QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                      QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), *bus);
    pm.setTimeout(kBusTimeoutMs);
    QDBusReply<uint> cookie = pm.call(QStringLiteral("Inhibit"), app, reason);
    if (cookie.isValid()) {
      const uint c = cookie.value();
      return std::shared_ptr<void>(nullptr, [c](void*) {
        if (auto b = sessionBus()) {
          QDBusInterface pm(QStringLiteral("org.freedesktop.PowerManagement"),
                            QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                            QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), *b);
          pm.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), c);
        }
      });
    }
  }
  // logind holds an "idle" inhibitor as long as the returned descriptor is open.
  if (auto bus = systemBus()) {
    QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), *bus);
    login.setTimeout(kBusTimeoutMs);
    QDBusReply<QDBusUnixFileDescriptor> fd =
        login.call(QStringLiteral("Inhibit"), QStringLiteral("idle"), app, reason, QStringLiteral("block"));
    if (fd.isValid() && fd.value().isValid()) {
      const int held = ::dup(fd.value().fileDescriptor());
      if (held >= 0) return std::shared_ptr<void>(nullptr, [held](void*) { ::close(held); });
    }
  }
  qCInfo(lcDesktop) << "no desktop service keeps the computer from idle sleep";
  return std::shared_ptr<void>(nullptr, [](void*) {});
}

QString DesktopSession::autostartFile() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/autostart/KeloRemote.desktop");
}

bool DesktopSession::autostartEnabled() {
  QFile file(autostartFile());
  if (!file.open(QIODevice::ReadOnly)) return false;
  // An entry that says Hidden=true is switched off.
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line == "Hidden=true") return false;
  }
  return true;
}

QString DesktopSession::quoteExecArgument(const QString& program) {
  QString quoted;
  for (QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  // Inside the desktop entry's string value, backslashes are escaped once more
  // and a literal percent sign is doubled.
  quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
  quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
  return u'"' + quoted + u'"';
}

bool DesktopSession::enableAutostart(const QString& program) {
  const QString path = autostartFile();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QString entry = QStringLiteral(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=KeloRemote\n"
      "Exec=%1\n"
      "X-GNOME-Autostart-enabled=true\n")
                      .arg(quoteExecArgument(program));
  file.write(entry.toUtf8());
  return file.commit();
}

bool DesktopSession::disableAutostart() {
  QFile file(autostartFile());
  return !file.exists() || file.remove();
}

}  // namespace kelo::runner
