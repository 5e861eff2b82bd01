/*
 * Drives the viewer's side of a connection request through a SignalClient made from the signalling
 * URL. ask connects, then sends "connect" carrying only the auth fields that are set. withdraw
 * sends "bye" for the sid that a "pending" message stored. Every incoming message becomes a short
 * string in events, which answered() searches for "accepted", "ended:" or "error:".
 */
#include "tests/ui/requesting_viewer.h"

#include "tests/support/session/test_viewer.h"


namespace kelo::test {

RequestingViewer::RequestingViewer(QUrl signalUrl, QString name, QObject* parent)
    : QObject(parent), client_(signalClientsOf(std::move(signalUrl))()), name_(std::move(name)) {
  connect(client_.get(), &SignalClient::events, this, [this](const Json& m) {
    const QString type = qstr(m.value("t", ""));
    // Only a string sid is kept, and a later "pending" replaces it.
    if (type == QLatin1String("pending") && m.contains("sid") && m["sid"].is_string()) sid = qstr(m["sid"]);
    if (type == QLatin1String("ended"))
      events << QStringLiteral("ended:") + qstr(m.contains("reason") && m["reason"].is_string() ? m["reason"].get<std::string>() : "");
    else if (type == QLatin1String("error"))
      events << QStringLiteral("error:") + qstr(m.contains("code") ? (m["code"].is_string() ? m["code"].get<std::string>() : m["code"].dump()) : "");
    else
      events << type;
  });
}

RequestingViewer::~RequestingViewer() = default;

QCoro::Task<> RequestingViewer::ask(QString hostId, Auth auth) {
  co_await client_->connect();
  Json a = Json::object();
  a["dev"] = sstr(auth.dev);
  if (!auth.pw.isEmpty()) a["pw"] = sstr(auth.pw);
  if (auth.fileOnly) a["mode"] = "file";
  client_->send(Json{{"t", "connect"}, {"id", sstr(hostId)}, {"name", sstr(name_)}, {"auth", a}});
  client_->pollNow();
}

void RequestingViewer::withdraw() {
  if (!sid) return;
  client_->send(Json{{"t", "bye"}, {"sid", sstr(*sid)}});
  client_->pollNow();
}

bool RequestingViewer::answered() const {
  for (const QString& e : events)
    if (e == QLatin1String("accepted") || e.startsWith(QLatin1String("ended:")) || e.startsWith(QLatin1String("error:")))
      return true;
  return false;
}

}  // namespace kelo::test
