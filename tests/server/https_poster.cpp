#include "tests/server/https_poster.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

#include "tests/support/qt_test_main.h"

namespace kelo::test {

HttpsPoster::HttpsPoster(const QString& caFile) : tls_(QSslConfiguration::defaultConfiguration()) {
  tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
  tls_.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
}

HttpsPoster::Reply HttpsPoster::post(const QUrl& url, const QByteArray& body, const QByteArray& method) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  request.setSslConfiguration(tls_);
  QNetworkReply* reply = http_.sendCustomRequest(request, method, body);
  waitUntil([&] { return reply->isFinished(); });
  Reply out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray text = reply->readAll();
  out.body = Json::parse(text.toStdString(), nullptr, false);
  if (out.body.is_discarded()) out.body = nullptr;
  reply->deleteLater();
  return out;
}

}  // namespace kelo::test
