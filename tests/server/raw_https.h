#pragma once

#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include "base/json.h"
#include "tests/server/https_poster.h"

namespace kelo::test {

// One TLS connection to the server written by hand: from a chosen loopback
// source address (the whole of 127.0.0.0/8 is this machine), and able to send
// what no ordinary HTTP client would (chunked bodies with odd metadata).
class RawHttps {
 public:
  struct Response {
    int status = 0;  // 0: the server closed without a whole response
    QByteArray body;
  };

  RawHttps(const QString& caFile, QUrl server, QHostAddress source = QHostAddress(QHostAddress::LocalHost));

  // TCP and TLS handshake; false when the server refused or closed the connection.
  bool connect();
  // Queues bytes for sending; they leave while the other calls wait.
  void write(const QByteArray& bytes);
  // Waits for one whole response, or for the server to close first.
  Response readResponse();
  // Waits until the server has closed the connection; false when it stays open.
  bool waitClosed();
  bool isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
  // The name the server's certificate is checked against, when the server is
  // reached by an address the certificate does not name (such as ::1).
  void verifyPeerAs(const QString& name) { peerName_ = name; }

  // A keep-alive JSON POST over this connection (made again when closed).
  HttpsPoster::Reply post(const QByteArray& body, const QByteArray& path = {});
  HttpsPoster::Reply post(const Json& body) { return post(QByteArray::fromStdString(body.dump())); }

 private:
  QSslConfiguration tls_;
  QUrl server_;
  QHostAddress source_;
  QString peerName_;
  std::unique_ptr<QSslSocket> socket_;
  QByteArray received_;
  bool closed_ = false;
};

}  // namespace kelo::test
