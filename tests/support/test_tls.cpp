/*
 * Builds a two-level set of certificates with the openssl command in a temporary directory: a
 * self-signed CA, then a server key and signing request, signed by the CA with the extensions in
 * server.ext. listenTls loads such a key and chain into a QSslServer and hands each accepted
 * socket to a callback.
 */
#include "tests/support/test_tls.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>

namespace kelo::test {

namespace {
// Output and errors are merged so that a failure's warning shows everything openssl printed; a
// timeout after 30 s, a crash or a non-zero exit counts as failure.
bool openssl(const QString& cwd, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAll().constData());
    return false;
  }
  return true;
}
}  // namespace

TestTls::TestTls() {
  if (!dir_.isValid()) return;
  const QString d = dir_.path();
  {
    QFile ext(dir_.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly)) return;
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
  }
  // The steps run only while the previous one succeeded, and ok_ is true only when all three did;
  // all keys are P-256 EC without a passphrase, and both certificates last two days.
  ok_ = openssl(d, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                    "2", "-subj", "/CN=KeloRemote Test CA", "-keyout", "ca.key", "-out", "ca.pem", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
        openssl(d, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                    "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr"}) &&
        openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "2", "-extfile", "server.ext", "-out", "server.pem"});
}

void listenTls(QSslServer& server, const QString& certFile, const QString& keyFile, QObject* context,
               std::function<void(QSslSocket*)> serve) {
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  QFile kf(keyFile);
  if (!kf.open(QIODevice::ReadOnly)) return;
  // The key is read as EC, matching the P-256 keys that TestTls makes.
  conf.setPrivateKey(QSslKey(kf.readAll(), QSsl::Ec));
  conf.setLocalCertificateChain(QSslCertificate::fromPath(certFile));
  // Clients are not asked for certificates.
  conf.setPeerVerifyMode(QSslSocket::VerifyNone);
  server.setSslConfiguration(conf);
  // The connection hangs on server's signal, so it ends with server; each signal drains every
  // pending connection, skipping any that is not a QSslSocket.
  QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, context, [&server, serve = std::move(serve)] {
    while (server.hasPendingConnections())
      if (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) serve(socket);
  });
  // Port 0 lets the system pick a free port, which serverPort() then reports.
  server.listen(QHostAddress::LocalHost, 0);
}

}  // namespace kelo::test
