/*
 * Starts a private dbus-daemon from a generated configuration in a temporary directory and reads
 * its address from the daemon's output. When asked, it then starts gnome-keyring-daemon on that
 * bus with a temporary home, unlocks it by writing a password to its input, and polls with
 * dbus-send until it owns org.freedesktop.secrets. The bus must come first, because the keyring's
 * environment takes the address from address_. environment() and exportAddress() pass the address
 * on, and lock() calls the Secret Service Lock method on the login collection.
 */
#include "tests/support/secret_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "tests/support/child_process.h"

namespace kelo::test {

namespace {

// A session bus with a single unix-socket listener at socketPath, EXTERNAL authentication, and a
// default policy that lets any connection send to and own any name.
QString busConfig(const QString& socketPath) {
  return QStringLiteral(
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path=%1</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n")
      .arg(socketPath);
}

// Asks the process to end first and kills it after 3 s; each wait is bounded, so a stop never
// blocks for much more than 6 s.
void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(3000);
  }
}

}  // namespace

SecretService::SecretService(Keyring keyring) {
  // Without a directory nothing is started and ok_ stays false.
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary directory");
    return;
  }
  // The keyring is started only once the bus is up, and only when one was asked for.
  ok_ = startBus() && (keyring == Keyring::none || startKeyring());
}

SecretService::~SecretService() {
  stop(keyring_);
  stop(bus_);
}

bool SecretService::startBus() {
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile f(config);
  // The socket sits inside dir_, so it is removed along with the directory.
  if (!f.open(QIODevice::WriteOnly) || f.write(busConfig(dir_.filePath(QStringLiteral("bus"))).toUtf8()) < 0) {
    error_ = QStringLiteral("cannot write the bus configuration");
    return false;
  }
  f.close();
  bus_.setProgram(QStringLiteral("dbus-daemon"));
  // --nofork keeps the daemon itself as the child that stop() ends; --print-address=1 writes the
  // address to standard output, which is read below.
  bus_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
  bus_.setProcessChannelMode(QProcess::SeparateChannels);
  dieWithParent(bus_);
  bus_.start();
  if (!bus_.waitForStarted(5000)) {
    error_ = QStringLiteral("dbus-daemon did not start: ") + bus_.errorString();
    return false;
  }
  // All reads share one 10 s budget; the remaining time is clamped to at least 1 ms, because
  // waitForReadyRead treats -1 as waiting forever.
  QDeadlineTimer deadline(10000);
  while (!bus_.canReadLine()) {
    if (deadline.hasExpired() || !bus_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
      error_ = QStringLiteral("dbus-daemon printed no address");
      return false;
    }
  }
  // Only the first line counts, and an empty address is a failure.
  address_ = QString::fromUtf8(bus_.readLine()).trimmed();
  return !address_.isEmpty();
}

bool SecretService::startKeyring() {
  // home/data becomes XDG_DATA_HOME, where the keyring keeps its files; the runtime directory is
  // made owner-only, as the XDG base directory rules require of XDG_RUNTIME_DIR.
  QDir(dir_.path()).mkpath(QStringLiteral("home/data"));
  QDir(dir_.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // environment() adds the private bus address, so the keyring registers there; without DISPLAY it
  // has no display to open windows on.
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("home/data")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
  env.remove(QStringLiteral("DISPLAY"));
  keyring_.setProcessEnvironment(env);
  keyring_.setProgram(QStringLiteral("gnome-keyring-daemon"));
  // A non-empty unlock password on stdin: an empty one makes the keyring ask for
  // a prompt window, which a headless test cannot show.
  keyring_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
  keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Standard output is thrown away, while standard error reaches the test's own output.
  keyring_.setStandardOutputFile(QProcess::nullDevice());
  dieWithParent(keyring_);
  keyring_.start();
  if (!keyring_.waitForStarted(5000)) {
    error_ = QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_.errorString();
    return false;
  }
  // The keyring reads the password up to the end of its input.
  keyring_.write("kelo-test-pw");
  keyring_.waitForBytesWritten(5000);
  // Closing the input marks its end; until then the keyring would keep reading.
  keyring_.closeWriteChannel();
  // The keyring owning the name is taken as the sign that it is ready.
  if (!waitForName(QStringLiteral("org.freedesktop.secrets"))) {
    error_ = QStringLiteral("gnome-keyring-daemon did not take org.freedesktop.secrets");
    return false;
  }
  return true;
}

QProcessEnvironment SecretService::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  return env;
}

// qputenv changes this process's environment, which processes started afterwards inherit.
void SecretService::exportAddress() const { qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8()); }

// Asks the bus NameHasOwner through dbus-send every 20 ms for up to 15 s, looking for "boolean
// true" in the printed reply; each call is bounded at 5 s. It gives up early once the keyring has
// exited, since nothing else on this bus takes the name.
bool SecretService::waitForName(const QString& name) {
  QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    QProcess ask;
    ask.setProcessEnvironment(environment());
    ask.start(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
               QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
               QStringLiteral("string:") + name});
    if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true")) return true;
    if (keyring_.state() == QProcess::NotRunning) return false;
    QThread::msleep(20);
  }
  return false;
}

bool SecretService::lock() {
  QProcess call;
  call.setProcessEnvironment(environment());
  call.start(QStringLiteral("dbus-send"),
             {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
              QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
              QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
  // With --print-reply, dbus-send exits with 0 only when the method returned without a D-Bus
  // error.
  return call.waitForFinished(10000) && call.exitStatus() == QProcess::NormalExit && call.exitCode() == 0;
}

}  // namespace kelo::test
