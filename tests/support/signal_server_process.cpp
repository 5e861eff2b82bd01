/*
 * Runs the server program whose path KELO_SIGNAL_BINARY gives, learns its URL from the "listening
 * on" line on standard error, and gathers all of standard error in log_. Every call of start,
 * stop, kill and log adds what the server has printed since the last one.
 */
#include "tests/support/signal_server_process.h"

#include <QRegularExpression>

#include "tests/support/child_process.h"
#include "tests/support/event_loop.h"

namespace kelo::test {

SignalServerProcess::~SignalServerProcess() { stop(); }

bool SignalServerProcess::start(const QStringList& args, const QString& listen) {
  // A new start ends any earlier run and clears the log and URL, so log() covers only this run.
  stop();
  log_.clear();
  url_ = QUrl();
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  dieWithParent(process_);
  process_.start(QStringLiteral(KELO_SIGNAL_BINARY), QStringList{"--listen", listen} + args);
  if (!process_.waitForStarted(10000)) return false;
  static const QRegularExpression listening(QStringLiteral("listening on (https://\\S+/signal\\.php)"));
  waitUntil([&] {
    log_ += process_.readAllStandardError();
    auto m = listening.match(QString::fromUtf8(log_));
    if (m.hasMatch()) url_ = QUrl(m.captured(1));
    return url_.isValid() || process_.state() == QProcess::NotRunning;
  });
  return url_.isValid();
}

void SignalServerProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // The server gets 10 s to end by itself before it is killed.
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
  log_ += process_.readAllStandardError();
}

void SignalServerProcess::kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
  log_ += process_.readAllStandardError();
}

QByteArray SignalServerProcess::log() {
  log_ += process_.readAllStandardError();
  return log_;
}

}  // namespace kelo::test
