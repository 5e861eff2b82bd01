/*
 * Sends one JSON POST through the given manager and suspends until one of three things happens:
 * the reply finishes, a private timer aborts it, or the reply object is destroyed. The outcome is
 * then folded into an HttpsReply. Any reply carrying an HTTP status comes back whole; only a
 * missing status yields an error text.
 */
#include "app/core/https_post.h"

#include <memory>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include "app/core/kelo_config.h"

namespace kelo {

QCoro::Task<HttpsReply> postJson(QNetworkAccessManager* http, QUrl url, QByteArray body,
                                 QList<QPair<QByteArray, QByteArray>> headers, std::chrono::milliseconds timeout) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  request.setSslConfiguration(KeloConfig::sslConfiguration());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // QPointer turns null if the manager deletes the reply, which the check after the await relies
  // on.
  QPointer<QNetworkReply> reply = http->post(request, body);
  auto timedOut = std::make_shared<bool>(false);
  // The time-out covers the whole exchange, so it is a timer of our own rather
  // than the transfer's inactivity time-out.
  QTimer::singleShot(timeout, reply, [reply, timedOut] {
    *timedOut = true;
    if (reply) reply->abort();
  });
  co_await reply.data();

  HttpsReply out;
  if (!reply) {  // the manager, and with it the request, went away
    out.error = QStringLiteral("request abandoned");
    co_return out;
  }
  // Ownership starts only after the null check, so every later return path schedules the reply for
  // deletion with deleteLater.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
  // Checked before the status because an abort by the timer leaves no status, and this names the
  // cause as a time-out.
  if (*timedOut) {
    out.error = QStringLiteral("timed out");
    co_return out;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    out.error = reply->errorString();
    co_return out;
  }
  out.status = status.toInt();
  out.body = reply->readAll();
  out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  co_return out;
}

}  // namespace kelo
