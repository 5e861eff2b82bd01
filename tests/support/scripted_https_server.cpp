/*
 * Parses HTTP/1.1 requests off TLS connections and answers them from a test's handler. Each
 * connection has its own byte buffer: every readyRead appends to it, then complete requests (the
 * header block up to the blank line, plus a body of Content-Length bytes) are cut from its front,
 * recorded and passed to the handler. A nullopt reply parks the socket in held_, and answerHeld
 * later writes a reply to the oldest parked socket that still exists. With no handler set, every
 * request gets 200 with the body "{}".
 */
#include "tests/support/scripted_https_server.h"

#include <QSslSocket>

#include "tests/support/test_tls.h"

namespace kelo::test {

// serve stores header names lower-cased, so the asked name is lowered too; the first match wins,
// and an absent header gives an empty array.
QByteArray ScriptedHttpsServer::Request::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k == name.toLower()) return v;
  return {};
}

ScriptedHttpsServer::ScriptedHttpsServer(const QString& certFile, const QString& keyFile, QObject* parent)
    : QObject(parent) {
  listenTls(server_, certFile, keyFile, this, [this](QSslSocket* socket) { serve(socket); });
}

QString ScriptedHttpsServer::url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void ScriptedHttpsServer::serve(QSslSocket* socket) {
  // The buffer lives in the readyRead lambda, so bytes left over from one read stay for the next
  // read on this connection.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
    buffer->append(socket->readAll());
    for (;;) {
      // The loop takes out every complete request in one read, for pipelined requests; with no
      // blank line yet it waits for more bytes.
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      Request req;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      req.method = first.value(0);
      req.path = first.value(1);
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        req.headers.append({name, value});
        if (name == "content-length") length = value.toLongLong();
      }
      // Example: headers end at 40 and Content-Length is 10, so 54 bytes are needed; with only 50
      // it waits, and the headers are parsed again on the next read.
      if (buffer->size() < end + 4 + length) return;
      req.body = buffer->mid(end + 4, length);
      buffer->remove(0, end + 4 + length);
      requests_.append(req);
      std::optional<Reply> reply = handler_ ? handler_(req) : std::optional<Reply>(Reply{200, "{}"});
      // The loop goes on, so later requests on the same socket are still handled and may be
      // answered before the held one.
      if (!reply) {  // hang: the test may answer it later
        held_.append(socket);
        continue;
      }
      write(socket, *reply);
    }
  });
}

void ScriptedHttpsServer::write(QSslSocket* socket, const Reply& reply) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
  // A 204 has no body, so both the body headers and the body are left out.
  if (reply.status != 204) {
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += "Connection: keep-alive\r\n\r\n";
  if (reply.status != 204) out += reply.body;
  socket->write(out);
}

bool ScriptedHttpsServer::answerHeld(const Reply& reply) {
  while (!held_.isEmpty()) {
    // The QPointer is null once a disconnected socket has been deleted; such entries are dropped
    // and the next one is tried.
    QPointer<QSslSocket> socket = held_.takeFirst();
    if (!socket) continue;
    write(socket, reply);
    return true;
  }
  return false;
}

}  // namespace kelo::test
