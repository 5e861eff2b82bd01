/*
 * Carries out operating-system tasks and reports every failure as false or an empty list instead
 * of letting an exception reach the caller. Wake-on-LAN builds one magic packet per MAC and sends
 * it over a single UDP socket to each broadcast target. MAC discovery and restart run a child
 * process through runChild, which arms a kill timer and suspends on ProcessEnd until the child has
 * stopped. The ifconfig path and restart command are file-level globals set through the static
 * setters.
 */
#include "app/core/system/system_tools.h"

#include <coroutine>
#include <memory>
#include <stdexcept>

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

#include "app/platform/input_services.h"
#include "base/async.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcSystem, "kelo.core.system")

namespace {

// Used by macAddresses whenever g_ifconfig is empty, so setting an empty path brings this default
// back.
const QString kDefaultIfconfig = QStringLiteral("/sbin/ifconfig");
// Process-wide overrides from the static setters; empty means fall back to the default, and for
// the restart command to the environment first.
QString g_ifconfig;
QStringList g_restart;

// Children are waited for at most this long; one that hangs is killed and counts
// as failed.
constexpr std::chrono::seconds kChildLimit{60};

QStringList wakeTargets() {
  QStringList targets{QStringLiteral("255.255.255.255")};
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.isLoopback() || ip.isLinkLocal()) continue;
      const QStringList parts = ip.toString().split(QLatin1Char('.'));
      if (parts.size() != 4) continue;
      targets.append(parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".255"));
    }
  }
  return targets;
}

// Start at login through the host program: a query without `on`, else a switch.
QCoro::Task<bool> autostartCall(InputServices& host, std::optional<bool> on) {
  try {
    const Outcome<bool> answer = co_await host.autostart(on);
    if (!answer) qCWarning(lcSystem) << "autostart failed:" << answer.reason();
    // False both when the call failed and when the host answered false.
    co_return answer && *answer;
  } catch (const std::exception& e) {
    qCWarning(lcSystem) << "autostart failed:" << e.what();
    co_return false;
  }
}

// Resumes when the process is no longer running: it has finished, or it could
// not be started. Resumption is posted, never inside QProcess's own signal.
class ProcessEnd {
 public:
  explicit ProcessEnd(QProcess& process) : process_(process) {}
  bool await_ready() const { return process_.state() == QProcess::NotRunning; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The shared flag makes resume run at most once, even when finished and errorOccurred both
    // fire for the same ending.
    auto done = std::make_shared<bool>(false);
    auto resume = [handle, done] {
      if (*done) return;
      *done = true;
      resumeOnNextTurn(handle);
    };
    QProcess* p = &process_;
    QObject::connect(p, &QProcess::finished, p, resume);
    // An error while the child still runs does not end the wait; only an error that leaves it
    // NotRunning, such as a failed start, does.
    QObject::connect(p, &QProcess::errorOccurred, p, [p, resume] {
      if (p->state() == QProcess::NotRunning) resume();
    });
  }
  void await_resume() const {}

 private:
  QProcess& process_;
};

// Runs a program with arguments (no shell) and waits until it has ended; false
// when it could not be started or did not end in time (it is then killed).
QCoro::Task<bool> runChild(QProcess& process, const QString& program, const QStringList& args) {
  process.setProgram(program);
  process.setArguments(args);
  auto timedOut = std::make_shared<bool>(false);
  // The process is the timer's context, so the pending call is dropped when the process object is
  // destroyed.
  QTimer::singleShot(kChildLimit, &process, [&process, timedOut] {
    *timedOut = true;
    process.kill();
  });
  process.start(QIODevice::ReadOnly);
  co_await ProcessEnd(process);
  // A timed-out child counts as failed even though the kill ended it; exit code and status are
  // left to the caller.
  co_return !*timedOut && process.error() != QProcess::FailedToStart;
}

}  // namespace

std::optional<QByteArray> SystemTools::magicPacket(const QString& mac) {
  static const QRegularExpression separators(QStringLiteral("[:-]"));
  static const QRegularExpression hexPart(QStringLiteral("^[0-9A-Fa-f]{1,2}$"));
  const QStringList parts = mac.split(separators);
  QByteArray bytes;
  for (const QString& part : parts) {
    // Every part is read before the count is looked at, so "zz:11" is an error,
    // not a skip. More than two digits cannot be one byte: an error as well.
    if (!hexPart.match(part).hasMatch()) throw std::invalid_argument("not a MAC address part: " + part.toStdString());
    // Each one- or two-digit hex part becomes one byte: "0a" gives 0x0a, "f" gives 0x0f.
    bytes.append(static_cast<char>(part.toInt(nullptr, 16)));
  }
  if (bytes.size() != 6) return std::nullopt;
  // Six 0xff bytes, then the six address bytes sixteen times: 6 + 16 × 6 = 102 bytes.
  QByteArray packet(6, '\xff');
  packet.reserve(102);
  for (int i = 0; i < 16; ++i) packet.append(bytes);
  return packet;
}

QCoro::Task<bool> SystemTools::wake(QStringList macs) {
  if (macs.isEmpty()) co_return false;
  try {
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
      qCWarning(lcSystem) << "wake: bind failed:" << socket.errorString();
      co_return false;
    }
    const QStringList targets = wakeTargets();
    // An invalid part makes magicPacket throw, caught below as false, so earlier MACs may already
    // have gone out. Per MAC this sends 3 rounds × targets × 2 ports datagrams, 12 with two
    // targets.
    for (const QString& mac : macs) {
      const std::optional<QByteArray> packet = magicPacket(mac);
      if (!packet) continue;
      for (int round = 0; round < 3; ++round) {
        for (const QString& target : targets) {
          const QHostAddress address(target);
          for (quint16 port : {quint16(9), quint16(7)}) {
            if (socket.writeDatagram(*packet, address, port) < 0) {
              qCWarning(lcSystem) << "wake: sending to" << target << port << "failed:" << socket.errorString();
              co_return false;
            }
          }
        }
      }
    }
    socket.close();
    co_return true;
  } catch (const std::exception& e) {
    qCWarning(lcSystem) << "wake failed:" << e.what();
    co_return false;
  }
}

QStringList SystemTools::parseIfconfig(const QString& output) {
  QStringList result;
  bool counting = false;
  QString mac;
  bool hasIPv4 = false;
  // Keeps the MAC of the block just ended only if it is an "en" interface with an ether line and a
  // non-127 IPv4 line, and is not yet listed.
  auto finish = [&] {
    if (counting && !mac.isEmpty() && hasIPv4 && !result.contains(mac)) result.append(mac);
  };
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    // An unindented line opens a new interface block, so the previous one is settled first; "en0:
    // flags=..." counts and "lo0: ..." does not.
    if (!line.isEmpty() && !line.startsWith(QLatin1Char('\t')) && !line.startsWith(QLatin1Char(' '))) {
      finish();
      counting = line.section(QLatin1Char(':'), 0, 0).startsWith(QLatin1String("en"));
      mac.clear();
      hasIPv4 = false;
      continue;
    }
    if (!counting) continue;
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1String("ether "))) {
      // Linux prints more fields after the address ("txqueuelen 1000 (Ethernet)").
      mac = t.mid(6).trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    } else if (t.startsWith(QLatin1String("inet ")) && !t.startsWith(QLatin1String("inet 127."))) {
      // The space after "inet" keeps inet6 lines out, so only IPv4 addresses qualify an interface.
      hasIPv4 = true;
    }
  }
  finish();
  return result;
}

QCoro::Task<QStringList> SystemTools::macAddresses() {
  try {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QString program = g_ifconfig.isEmpty() ? kDefaultIfconfig : g_ifconfig;
    if (!co_await runChild(process, program, {})) {
      qCWarning(lcSystem) << "macAddresses:" << program << "did not run:" << process.errorString();
      co_return QStringList{};
    }
    // The exit code is not consulted: ifconfig lists what it can even when one
    // interface fails.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(process.readAllStandardOutput());
    // Output that is not valid UTF-8 yields an empty list instead of a partial parse.
    if (decoder.hasError()) {
      qCWarning(lcSystem) << "macAddresses: output is not text";
      co_return QStringList{};
    }
    co_return parseIfconfig(text);
  } catch (const std::exception& e) {
    qCWarning(lcSystem) << "macAddresses failed:" << e.what();
    co_return QStringList{};
  }
}

void SystemTools::setIfconfigProgram(const QString& path) { g_ifconfig = path; }

void SystemTools::setRestartCommand(const QStringList& command) { g_restart = command; }

QStringList SystemTools::restartCommand() {
  // The setter wins, then a non-blank KELO_RESTART_COMMAND split like a command line ("sudo reboot
  // now" gives three items), then "systemctl reboot", so the list is never empty.
  if (!g_restart.isEmpty()) return g_restart;
  const QString fromEnv = qEnvironmentVariable("KELO_RESTART_COMMAND");
  if (!fromEnv.trimmed().isEmpty()) {
    const QStringList split = QProcess::splitCommand(fromEnv);
    if (!split.isEmpty()) return split;
  }
  return {QStringLiteral("systemctl"), QStringLiteral("reboot")};
}

QCoro::Task<bool> SystemTools::restart() {
  try {
    const QStringList command = restartCommand();
    QProcess process;
    if (!co_await runChild(process, command.first(), command.mid(1))) {
      qCWarning(lcSystem) << "restart:" << command.first() << "did not run:" << process.errorString();
      co_return false;
    }
    // Only a normal exit with code 0 is success; a crash or a nonzero code reads as false.
    co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  } catch (const std::exception& e) {
    qCWarning(lcSystem) << "restart failed:" << e.what();
    co_return false;
  }
}

QCoro::Task<bool> SystemTools::autostartEnabled(InputServices& host) { co_return co_await autostartCall(host, std::nullopt); }

QCoro::Task<bool> SystemTools::setAutostart(InputServices& host, bool on) { co_return co_await autostartCall(host, on); }

}  // namespace kelo
