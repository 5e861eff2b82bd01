#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QString>

namespace kelo::test {

// A small HTTPS/1.1 server on 127.0.0.1 whose answers a test scripts: each
// request goes to the handler, which returns a reply or nullopt to leave the
// request unanswered (a hanging server). Every request is recorded.
class ScriptedHttpsServer : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-case
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
  };
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers = {};  // further headers, e.g. a redirect's Location
  };
  using Handler = std::function<std::optional<Reply>(const Request&)>;

  ScriptedHttpsServer(const QString& certFile, const QString& keyFile, QObject* parent = nullptr);
  bool listening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  QString url(const QString& path = QStringLiteral("/signal.php")) const;

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  const QList<Request>& requests() const { return requests_; }
  // Answers the oldest request the handler left unanswered; false when none is held.
  bool answerHeld(const Reply& reply);
  void clearRequests() { requests_.clear(); }

 private:
  void serve(QSslSocket* socket);
  static void write(QSslSocket* socket, const Reply& reply);

  QSslServer server_;
  Handler handler_;
  QList<Request> requests_;
  QList<QPointer<QSslSocket>> held_;
};

}  // namespace kelo::test
