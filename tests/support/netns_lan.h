#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace kelo::test {

// Moves the calling process into a network namespace of its own with only
// loopback, up. Call it first thing in main(), before any thread starts: then no
// socket of the process can reach any real network, whatever a test sends and
// wherever the program is run. Needs root; returns false with a reason otherwise.
bool enterPrivateNetwork(QString* error = nullptr);

// A small switched network of its own for broadcast tests: a hub namespace with
// a bridge, and member namespaces each joined to the bridge by a veth pair (the
// member's end is "eth0", 10.77.0.<n+1>/24, default route on it so that
// 255.255.255.255 has a way out). IPv6 is off in all of them, so the kernel
// sends nothing of its own and the packet counters count only the test's traffic.
// None of these namespaces is linked to any other: a broadcast stays inside.
// Everything is deleted with the object.
class NetnsLan {
 public:
  explicit NetnsLan(int members);
  ~NetnsLan();
  NetnsLan(const NetnsLan&) = delete;
  NetnsLan& operator=(const NetnsLan&) = delete;

  // Empty when the network is up; otherwise what failed.
  const QString& error() const { return error_; }
  int size() const { return static_cast<int>(members_.size()); }
  // The name of member n's namespace (for "ip netns exec NAME ...").
  const QString& member(int n) const { return members_.at(n); }
  QString address(int n) const;
  // Packets sent so far from member n's eth0; -1 when it cannot be read.
  qint64 sentPackets(int n) const;

 private:
  bool ip(const QStringList& args);

  QString hub_;
  QStringList members_;
  QStringList created_;
  QString error_;
};

// Runs f with the calling thread inside the named namespace (such as a member
// of a NetnsLan) and returns to the namespace it came from; sockets made
// meanwhile stay in the named one. False when either switch failed.
bool inNamespace(const QString& name, const std::function<void()>& f);

// The full path of a system program such as "ip" or "sysctl".
QString systemProgram(const QString& name);

// Runs a program and returns its exit code (-1 when it could not run) and output.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr);

}  // namespace kelo::test
