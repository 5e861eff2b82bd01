#pragma once

#include <deque>
#include <vector>

#include <QStringList>
#include <QUrl>

#include "base/json.h"
#include "tests/support/scripted_https_server.h"

namespace kelo::test {

// A signalling server on loopback that the test plays: it says hello, keeps
// what a poll brings and hands out what the test queued for the client.
class FakeSignalServer {
 public:
  FakeSignalServer(const QString& certFile, const QString& keyFile);

  bool listening() const { return server_.listening(); }
  QUrl url() const { return QUrl(server_.url()); }

  // Queues a message for the client's next poll.
  void push(const Json& message) { toClient_.push_back(message); }
  // Every message the client posted, oldest first.
  std::vector<Json> received;
  std::vector<Json> receivedOfType(const char* type) const;
  QStringList receivedTypes() const;

  int hellos = 0;
  bool refuseHello = false;  // hello answers 503
  bool failPolls = false;    // polls answer 502

 private:
  ScriptedHttpsServer server_;
  std::deque<Json> toClient_;
};

}  // namespace kelo::test
