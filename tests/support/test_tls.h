#pragma once

#include <functional>

#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

namespace kelo::test {

// A throw-away certificate authority and a server certificate that it signed for
// 127.0.0.1 and localhost, made with the openssl command in a temporary folder
// that lives as long as this object.
class TestTls {
 public:
  TestTls();
  bool ok() const { return ok_; }
  QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
  QString certFile() const { return dir_.filePath(QStringLiteral("server.pem")); }
  QString keyFile() const { return dir_.filePath(QStringLiteral("server.key")); }
  QString dir() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
};

// Makes `server` an HTTPS server on 127.0.0.1 (any free port) with the key and
// certificate in the files, handing each accepted connection to `serve` on
// `context`'s thread. It stays closed when the key cannot be read.
void listenTls(QSslServer& server, const QString& certFile, const QString& keyFile, QObject* context,
               std::function<void(QSslSocket*)> serve);

}  // namespace kelo::test
