#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "app/core/signalling/signal_client.h"

namespace kelo::test {

// The viewer's side of a connection request, as far as the signalling server
// goes: it asks for a host by ID with a device key, a password proof or for
// files only, can withdraw the request, and records what the server answers.
class RequestingViewer : public QObject {
  Q_OBJECT
 public:
  struct Auth {
    QString dev{};     // device key; empty: none sent
    QString pw{};      // password proof; empty: none sent
    bool fileOnly = false;
  };

  RequestingViewer(QUrl signalUrl, QString name, QObject* parent = nullptr);
  ~RequestingViewer() override;

  // Says hello and sends "connect" for the host's ID; completes once the server has it.
  QCoro::Task<> ask(QString hostId, Auth auth);
  // Gives up the request (or ends the session): "bye" for the pending sid.
  void withdraw();

  // What the server said, in order: "pending", "accepted", "signal",
  // "ended:<reason>", "error:<code>".
  QStringList events;
  std::optional<QString> sid;  // from "pending"
  bool has(const QString& event) const { return events.contains(event); }
  // The request was answered: accepted, refused or ended.
  bool answered() const;

 private:
  std::unique_ptr<SignalClient> client_;
  QString name_;
};

}  // namespace kelo::test
