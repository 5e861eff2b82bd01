/*
 * Speaks HTTP/1.1 by hand over a QSslSocket bound to a chosen source address, so tests control the
 * exact bytes sent and the client address the server sees. connect builds a new socket each time
 * and resets the buffer and closed flag. Its signal handlers append incoming bytes to received_
 * and mark the connection closed. readResponse cuts one response out of that buffer by
 * Content-Length, and post reconnects when needed, writes a JSON POST and parses what comes back.
 */
#include "tests/server/raw_https.h"

#include <QSslCertificate>

#include "tests/support/qt_test_main.h"

namespace kelo::test {

RawHttps::RawHttps(const QString& caFile, QUrl server, QHostAddress source)
    : tls_(QSslConfiguration::defaultConfiguration()), server_(std::move(server)), source_(std::move(source)) {
  tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
  tls_.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
}

bool RawHttps::connect() {
  // Replacing the socket drops any earlier connection along with its handlers.
  socket_ = std::make_unique<QSslSocket>();
  received_.clear();
  closed_ = false;
  socket_->setSslConfiguration(tls_);
  if (!peerName_.isEmpty()) socket_->setPeerVerifyName(peerName_);
  QObject::connect(socket_.get(), &QSslSocket::readyRead, [this] { received_ += socket_->readAll(); });
  QObject::connect(socket_.get(), &QSslSocket::disconnected, [this] { closed_ = true; });
  QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
    // An error while still connected leaves closed_ false; only a failure outside the connected
    // state ends the waits.
    if (socket_->state() != QAbstractSocket::ConnectedState) closed_ = true;
  });
  // Binding to source_ fixes the client address; when it fails nothing is connected and false is
  // returned.
  if (!socket_->bind(source_)) return false;
  socket_->connectToHostEncrypted(server_.host(), static_cast<quint16>(server_.port()));
  waitUntil([&] { return socket_->isEncrypted() || closed_; });
  return socket_->isEncrypted() && !closed_;
}

void RawHttps::write(const QByteArray& bytes) {
  // Does nothing before the first connect.
  if (socket_) socket_->write(bytes);
}

RawHttps::Response RawHttps::readResponse() {
  Response out;
  auto complete = [&] {
    // The head ends at the first blank line, and until it arrives the response is not complete.
    const qsizetype end = received_.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QByteArray head = received_.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    // With the head ending at offset 100 and a length of 20, at least 124 bytes are needed: 100,
    // plus 4 for the blank line, plus 20.
    if (received_.size() < end + 4 + length) return false;
    // In "HTTP/1.1 200 OK" the three status digits sit at offsets 9 to 11.
    out.status = head.mid(9, 3).toInt();
    out.body = received_.mid(end + 4, length);
    // Consumed bytes are dropped so that the next response on the same connection starts at the
    // front of the buffer.
    received_.remove(0, end + 4 + length);
    return true;
  };
  // If the peer closes first, out is returned as it was initialised.
  waitUntil([&] { return complete() || closed_; });
  return out;
}

bool RawHttps::waitClosed() { return waitUntil([&] { return closed_; }); }

HttpsPoster::Reply RawHttps::post(const QByteArray& body, const QByteArray& path) {
  // The connection is opened again when missing or closed, so one object can post many times.
  if (!isOpen() || closed_) connect();
  // An empty path falls back to the path of the server URL.
  const QByteArray target = path.isEmpty() ? server_.path().toUtf8() : path;
  write("POST " + target + " HTTP/1.1\r\nHost: " + server_.authority().toUtf8() +
        "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body);
  const Response response = readResponse();
  HttpsPoster::Reply reply;
  reply.status = response.status;
  reply.body = Json::parse(response.body.toStdString(), nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

}  // namespace kelo::test
