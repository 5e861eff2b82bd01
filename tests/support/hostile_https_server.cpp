#include "tests/support/hostile_https_server.h"

#include <memory>

#include <QSslSocket>

#include "tests/support/test_tls.h"

namespace kelo::test {

namespace {
// Written while the socket holds less than this, so the server never buffers much itself.
constexpr qint64 kSlice = 64 * 1024;
}  // namespace

HostileHttpsServer::HostileHttpsServer(const QString& certFile, const QString& keyFile, qint64 bodyBytes,
                                       Framing framing, QObject* parent)
    : QObject(parent), bodyBytes_(bodyBytes), framing_(framing) {
  listenTls(server_, certFile, keyFile, this, [this](QSslSocket* socket) { serve(socket); });
}

QString HostileHttpsServer::url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void HostileHttpsServer::serve(QSslSocket* socket) {
  struct State {
    QByteArray request;
    bool answering = false;
    qint64 left = 0;  // body bytes still to write
    bool first = true;
  };
  auto state = std::make_shared<State>();
  auto pump = [this, socket, state] {
    // Only while the client is there: written to a closed socket, nothing goes out.
    // What waits to be encrypted and what waits encrypted: the socket's own
    // buffer would take the whole body at once.
    while (state->answering && state->left > 0 && socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesToWrite() + socket->encryptedBytesToWrite() < kSlice) {
      QByteArray slice;
      if (state->first) {
        slice = "[";
        state->first = false;
      }
      const qint64 want = std::min(kSlice, state->left) - slice.size();
      while (slice.size() < want) slice += "{},";
      slice.truncate(std::min(kSlice, state->left));
      state->left -= slice.size();
      QByteArray out = slice;
      if (framing_ == Framing::chunked) {
        out = QByteArray::number(slice.size(), 16) + "\r\n" + slice + "\r\n";
        if (state->left == 0) out += "0\r\n\r\n";
      }
      if (socket->write(out) < 0) return;
      sent_ += slice.size();
    }
  };
  QObject::connect(socket, &QSslSocket::disconnected, this, [this, socket] {
    ++gone_;
    socket->deleteLater();
  });
  QObject::connect(socket, &QSslSocket::bytesWritten, this, pump);
  QObject::connect(socket, &QSslSocket::encryptedBytesWritten, this, pump);
  QObject::connect(socket, &QSslSocket::readyRead, this, [socket, state, pump, this] {
    state->request += socket->readAll();
    if (state->answering || !state->request.contains("\r\n\r\n")) return;
    // The request's body does not matter: whatever was asked, the same reply.
    state->answering = true;
    state->left = bodyBytes_;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (framing_ == Framing::chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else
      head += "Content-Length: " + QByteArray::number(bodyBytes_) + "\r\n";
    head += "\r\n";
    socket->write(head);
    pump();
  });
}

}  // namespace kelo::test
