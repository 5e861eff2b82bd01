/*
 * Builds and removes isolated Linux network namespaces for tests by running the ip and sysctl
 * programs, and switches the process or a thread between namespaces with unshare and setns.
 * NetnsLan's constructor makes a hub namespace holding a bridge, then one member namespace per
 * member joined to the bridge by a veth pair. The first failing ip call ends construction and
 * leaves its message in error_. runProgram and systemProgram are the helpers behind every command.
 */
#include "tests/support/netns_lan.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kelo::test {

int runProgram(const QString& program, const QStringList& args, QByteArray* out) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  // A program that does not start within 10 s or finish within 30 s counts as failed (-1); output
  // is read only after it has exited.
  if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) return -1;
  if (out) *out = process.readAll();
  // A crash also gives -1, so callers treat only a real exit code of 0 as success.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString systemProgram(const QString& name) {
  // Root's tools live in sbin, which a PATH kept through sudo may lack.
  QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
  return path.isEmpty() ? name : path;
}

namespace {

// Namespaces of test programs that died before cleaning up (their process is
// gone) would pile up in /run/netns; the next network removes them.
void removeOrphans() {
  static const QRegularExpression pattern(QStringLiteral("^kelo(\\d+)(hub|m\\d+)$"));
  const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
  for (const QString& name : names) {
    const auto match = pattern.match(name);
    // Example: kelo4123m0 is deleted only when /proc/4123 no longer exists; names that don't match
    // the pattern are left alone.
    if (!match.hasMatch() || QFileInfo::exists(QStringLiteral("/proc/") + match.captured(1))) continue;
    runProgram(systemProgram(QStringLiteral("ip")), {QStringLiteral("netns"), QStringLiteral("delete"), name});
  }
}

}  // namespace

bool enterPrivateNetwork(QString* error) {
  if (::unshare(CLONE_NEWNET) != 0) {
    if (error) *error = QStringLiteral("unshare(CLONE_NEWNET): ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // Loopback up by hand: no program can be started safely this early.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read first and IFF_UP is added to them, so setting them keeps every other flag
  // loopback already had.
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  // errno here belongs to whichever of the socket or ioctl calls failed.
  if (!up && error) *error = QStringLiteral("loopback: ") + QString::fromLocal8Bit(std::strerror(errno));
  if (fd >= 0) ::close(fd);
  return up;
}

NetnsLan::NetnsLan(int members) {
  removeOrphans();
  // Names carry the process ID, so parallel test programs never meet.
  const QString prefix = QStringLiteral("kelo%1").arg(QCoreApplication::applicationPid());
  hub_ = prefix + QStringLiteral("hub");
  for (int n = 0; n < members; ++n) members_.append(prefix + QStringLiteral("m%1").arg(n));
  const QString ipv6Off = QStringLiteral("net.ipv6.conf.all.disable_ipv6=1");
  const QString ipv6DefaultOff = QStringLiteral("net.ipv6.conf.default.disable_ipv6=1");
  auto make = [&](const QString& ns) {
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), ns})) return false;
    // The namespace is recorded right after it exists, before the later steps can fail, so the
    // destructor removes it either way.
    created_.append(ns);
    // Both sysctl settings go in one command run inside the new namespace; its loopback is brought
    // up afterwards.
    return ip({QStringLiteral("netns"), QStringLiteral("exec"), ns, systemProgram(QStringLiteral("sysctl")), QStringLiteral("-q"),
               QStringLiteral("-w"), ipv6Off, ipv6DefaultOff}) &&
           ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
  };
  // On failure the constructor just returns with error_ set by ip(); the namespaces made so far
  // stay in created_ for the destructor.
  if (!make(hub_)) return;
  if (!ip({QStringLiteral("-n"), hub_, QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("br0"), QStringLiteral("type"), QStringLiteral("bridge")}) ||
      !ip({QStringLiteral("-n"), hub_, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("br0"), QStringLiteral("up")}))
    return;
  for (int n = 0; n < members; ++n) {
    const QString& ns = members_[n];
    // Hub ports are named p0, p1, …, while every member sees its own end as eth0.
    const QString port = QStringLiteral("p%1").arg(n);
    if (!make(ns)) return;
    // Made in the hub with its peer placed straight into the member: no end of the
    // pair ever exists in the namespace of the test program.
    if (!ip({QStringLiteral("-n"), hub_, QStringLiteral("link"), QStringLiteral("add"), port, QStringLiteral("type"), QStringLiteral("veth"),
             QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("eth0"), QStringLiteral("netns"), ns}) ||
        !ip({QStringLiteral("-n"), hub_, QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("master"), QStringLiteral("br0"), QStringLiteral("up")}) ||
        !ip({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), address(n) + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")}) ||
        !ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"), QStringLiteral("up")}) ||
        !ip({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"), QStringLiteral("eth0")}))
      return;
  }
}

NetnsLan::~NetnsLan() {
  // Deleting a namespace deletes its interfaces, and with them their veth peers.
  for (const QString& ns : created_) runProgram(systemProgram(QStringLiteral("ip")), {QStringLiteral("netns"), QStringLiteral("delete"), ns});
}

bool NetnsLan::ip(const QStringList& args) {
  QByteArray out;
  if (runProgram(systemProgram(QStringLiteral("ip")), args, &out) == 0) return true;
  // error_ holds the whole command line and the program's merged, trimmed output, such as "ip
  // netns add kelo123hub: " followed by the message.
  error_ = QStringLiteral("ip ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(out).trimmed();
  return false;
}

QString NetnsLan::address(int n) const { return QStringLiteral("10.77.0.%1").arg(n + 1); }

qint64 NetnsLan::sentPackets(int n) const {
  QByteArray out;
  if (runProgram(systemProgram(QStringLiteral("ip")), {QStringLiteral("-n"), members_.at(n), QStringLiteral("-s"), QStringLiteral("-j"), QStringLiteral("link"),
                                        QStringLiteral("show"), QStringLiteral("eth0")},
                 &out) != 0)
    return -1;
  const QJsonArray links = QJsonDocument::fromJson(out).array();
  if (links.isEmpty()) return -1;
  // Reads links[0].stats64.tx.packets from the JSON of "ip -s -j link show"; a missing field gives
  // -1 rather than 0.
  const QJsonValue packets = links.first().toObject().value(QStringLiteral("stats64")).toObject().value(QStringLiteral("tx")).toObject().value(QStringLiteral("packets"));
  return packets.isDouble() ? static_cast<qint64>(packets.toDouble()) : -1;
}

bool inNamespace(const QString& name, const std::function<void()>& f) {
  // The thread's current namespace is opened first so it can be switched back to after f.
  const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(qPrintable(QStringLiteral("/run/netns/") + name), O_RDONLY | O_CLOEXEC);
  const bool entered = self >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (entered) f();
  // When entering failed nothing changed and nothing needs undoing; the result is true only when
  // both switches happened.
  const bool back = !entered || ::setns(self, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
  if (self >= 0) ::close(self);
  return entered && back;
}

}  // namespace kelo::test
