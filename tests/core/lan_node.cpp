// A LanDiscovery driven line by line over stdin, run by the discovery tests inside
// a network namespace of their own. Every command is answered with one JSON line;
// every changed() of the discovery is reported as {"event":"changed","peers":[...]}.
// Its clock stands still except for "advance", so the ages it reports are exact.
//
//   listen | announce NAME | id [ID] | tick | prune | advance MS | dispose
//   peers | send HEX (a raw broadcast to the discovery port) | quit
// The process ends when its stdin closes, so it never outlives the test.

#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include "base/json.h"
#include "app/core/lan/lan_discovery.h"

using kelo::Json;
using kelo::LanDiscovery;

namespace {

void emitLine(const Json& line) {
  const std::string text = kelo::toJsonText(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

class Node {
 public:
  Node() : clock_(QDateTime::currentDateTime()), lan_(LanDiscovery::Options{[this] { return clock_; }}) {
    QObject::connect(&lan_, &LanDiscovery::changed, [this] {
      Json event = Json::object();
      event["event"] = "changed";
      event["peers"] = table();
      emitLine(event);
    });
  }

  Json table() const {
    Json list = Json::array();
    for (const auto& peer : lan_.peers()) {
      Json entry = Json::object();
      entry["id"] = kelo::sstr(peer.id);
      entry["name"] = kelo::sstr(peer.name);
      entry["age"] = peer.lastSeen.msecsTo(clock_);
      list.push_back(entry);
    }
    return list;
  }

  int activeTimers() const {
    int count = 0;
    for (const QTimer* timer : lan_.findChildren<QTimer*>()) count += timer->isActive() ? 1 : 0;
    return count;
  }

  Json run(const QString& line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1);
    Json reply = Json::object();
    reply["reply"] = kelo::sstr(command);
    if (command == QLatin1String("listen")) {
      auto task = lan_.startListening();
      Q_UNUSED(task);
    } else if (command == QLatin1String("announce")) {
      lan_.announce([this] { return id_; }, argument);
    } else if (command == QLatin1String("id")) {
      id_ = argument;
    } else if (command == QLatin1String("tick")) {
      lan_.announceNow();
    } else if (command == QLatin1String("prune")) {
      lan_.pruneNow();
    } else if (command == QLatin1String("advance")) {
      clock_ = clock_.addMSecs(argument.toLongLong());
    } else if (command == QLatin1String("dispose")) {
      lan_.dispose();
    } else if (command == QLatin1String("send")) {
      reply["sent"] = raw_.writeDatagram(QByteArray::fromHex(argument.toLatin1()), QHostAddress::Broadcast, LanDiscovery::kPort);
    } else if (command == QLatin1String("quit")) {
      QCoreApplication::quit();
    } else if (command != QLatin1String("peers")) {
      reply["error"] = "unknown command";
    }
    reply["peers"] = table();
    reply["listening"] = lan_.isListening();
    reply["timers"] = activeTimers();
    return reply;
  }

 private:
  QDateTime clock_;
  LanDiscovery lan_;
  QString id_;
  QUdpSocket raw_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Node node;
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, n);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      if (!line.isEmpty()) emitLine(node.run(line));
    }
  });
  return app.exec();
}
