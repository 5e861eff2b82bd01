#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kelo::test {

// The real kelo-signal program as a child process on 127.0.0.1 with a port the
// system picks, its address read from the line it logs once it listens.
class SignalServerProcess {
 public:
  SignalServerProcess() = default;
  ~SignalServerProcess();
  SignalServerProcess(const SignalServerProcess&) = delete;
  SignalServerProcess& operator=(const SignalServerProcess&) = delete;

  // args: --cert, --key, --db and any settings; --listen is added (a port the
  // system picks unless given, e.g. to come back on the same one). Returns
  // whether the server came up.
  bool start(const QStringList& args, const QString& listen = QStringLiteral("127.0.0.1:0"));
  // Ends the server at once, as a crash would.
  void kill();
  void stop();
  QUrl url() const { return url_; }
  // Everything it logged so far.
  QByteArray log();

 private:
  QProcess process_;
  QUrl url_;
  QByteArray log_;
};

}  // namespace kelo::test
