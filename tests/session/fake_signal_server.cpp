/*
 * Plays the signal server inside a ScriptedHttpsServer handler. A JSON object with an op key is a
 * hello and gets a new client ID (c1, c2, and so on); any other object is a poll, whose out
 * messages are added to received and whose reply takes every queued message. refuseHello and
 * failPolls make those answers 503 and 502.
 */
#include "tests/session/fake_signal_server.h"

namespace kelo::test {

FakeSignalServer::FakeSignalServer(const QString& certFile, const QString& keyFile) : server_(certFile, keyFile) {
  server_.setHandler([this](const ScriptedHttpsServer::Request& request) -> std::optional<ScriptedHttpsServer::Reply> {
    const auto body = parseJson(request.body.toStdString());
    // A body that does not parse, or that is not an object, gets 400.
    if (!body || !body->is_object()) return ScriptedHttpsServer::Reply{400, "{}"};
    // Any op value counts as a hello.
    if (body->contains("op")) {
      if (refuseHello) return ScriptedHttpsServer::Reply{503, "{}"};
      ++hellos;
      return ScriptedHttpsServer::Reply{200, QByteArray::fromStdString(Json{{"client", "c" + std::to_string(hellos)}}.dump())};
    }
    if (failPolls) return ScriptedHttpsServer::Reply{502, "{}"};
    for (const Json& m : body->value("out", Json::array())) received.push_back(m);
    Json in = Json::array();
    while (!toClient_.empty()) {
      in.push_back(toClient_.front());
      // The queue is emptied by each poll, so every message is delivered once.
      toClient_.pop_front();
    }
    return ScriptedHttpsServer::Reply{200, QByteArray::fromStdString(Json{{"in", in}}.dump())};
  });
}

std::vector<Json> FakeSignalServer::receivedOfType(const char* type) const {
  std::vector<Json> out;
  for (const Json& m : received)
    if (m.value("t", "") == type) out.push_back(m);
  return out;
}

QStringList FakeSignalServer::receivedTypes() const {
  QStringList out;
  // A message without a t field adds an empty string.
  for (const Json& m : received) out << qstr(m.value("t", ""));
  return out;
}

}  // namespace kelo::test
