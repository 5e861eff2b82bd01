#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslServer>
#include <QString>

namespace kelo::test {

// An HTTPS server on 127.0.0.1 that answers every request with a JSON reply
// far too large to hold: "[{},{},…" until `bodyBytes` bytes, written only as
// fast as the client takes them, announced with a Content-Length or sent in
// chunks without one. It counts the body bytes it got out before the client
// let go, which shows whether the client stopped reading.
class HostileHttpsServer : public QObject {
  Q_OBJECT
 public:
  enum class Framing { contentLength, chunked };

  HostileHttpsServer(const QString& certFile, const QString& keyFile, qint64 bodyBytes, Framing framing,
                     QObject* parent = nullptr);
  bool listening() const { return server_.isListening(); }
  QString url(const QString& path = QStringLiteral("/signal.php")) const;

  // Body bytes written to clients so far, over every connection.
  qint64 bodyBytesSent() const { return sent_; }
  // Connections the client closed.
  int clientsGone() const { return gone_; }

 private:
  void serve(QSslSocket* socket);

  QSslServer server_;
  qint64 bodyBytes_;
  Framing framing_;
  qint64 sent_ = 0;
  int gone_ = 0;
};

}  // namespace kelo::test
