/*
 * Sends HTTPS requests through one QNetworkAccessManager and blocks in waitUntil until each reply
 * has finished. Peers are verified against the default CA list with the given PEM file added. post
 * sets a JSON content type and parses the body, while send passes caller headers untouched and
 * returns the raw reply.
 */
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
  // The status attribute is absent when no HTTP reply came back, and toInt then gives 0.
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray text = reply->readAll();
  out.body = Json::parse(text.toStdString(), nullptr, false);
  // A body that is not JSON parses as discarded and is stored as null.
  if (out.body.is_discarded()) out.body = nullptr;
  // The reply is freed later from the event loop, after its body and headers have been copied out.
  reply->deleteLater();
  return out;
}

HttpsPoster::Raw HttpsPoster::send(const QUrl& url, const QByteArray& method, const QByteArray& body,
                                   const Headers& headers) {
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  request.setSslConfiguration(tls_);
  QNetworkReply* reply = http_.sendCustomRequest(request, method, body);
  waitUntil([&] { return reply->isFinished(); });
  Raw out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  out.headers = reply->rawHeaderPairs();
  reply->deleteLater();
  return out;
}

QByteArray HttpsPoster::Raw::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

}  // namespace kelo::test
