/*
 * Sends one JSON POST as a coroutine and gathers its reply under an overall deadline and a size
 * limit. The coroutine shares two heap values with the timer and signal handlers. The single-shot
 * timer sets timedOut. Received is filled by readyRead and cleared by refuse, which also marks it
 * too large and aborts the reply. Once the reply finishes, the coroutine checks those flags before
 * the status, hands the reply to deleteLater, and reads any bytes still buffered under the same
 * limit.
 */
#include "app/core/signalling/https_post.h"

#include <memory>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include "app/core/signalling/kelo_config.h"

namespace kelo {

QCoro::Task<HttpsReply> postJson(QNetworkAccessManager* http, QUrl url, QByteArray body,
                                 QList<QPair<QByteArray, QByteArray>> headers, std::chrono::milliseconds timeout,
                                 qint64 maxReplyBytes) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  request.setSslConfiguration(KeloConfig::sslConfiguration());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QPointer<QNetworkReply> reply = http->post(request, body);
  // Heap-held so the timer lambda and the coroutine read one flag; the timer uses reply as
  // context, so it is dropped if the reply is deleted first.
  auto timedOut = std::make_shared<bool>(false);
  // The time-out covers the whole exchange, so it is a timer of our own rather
  // than the transfer's inactivity time-out.
  QTimer::singleShot(timeout, reply, [reply, timedOut] {
    *timedOut = true;
    if (reply) reply->abort();
  });
  // The body is taken as it arrives, so that a reply beyond the limit is cut
  // off there instead of being held whole in memory first.
  struct Received {
    QByteArray body;
    bool tooLarge = false;
  };
  auto received = std::make_shared<Received>();
  auto refuse = [reply, received] {
    received->tooLarge = true;
    received->body.clear();
    if (reply) reply->abort();
  };
  // A declared Content-Length over the limit is refused before any body byte is read; with a 4 MiB
  // limit, a length of 5000000 aborts at once.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, received, refuse, maxReplyBytes] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!received->tooLarge && length.isValid() && length.toLongLong() > maxReplyBytes) refuse();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, refuse, maxReplyBytes] {
    if (received->tooLarge) return;
    // Checked before reading, so the buffer never grows past the limit: 4194000 bytes held plus
    // 500 available exceeds 4194304 and refuses.
    if (received->body.size() + reply->bytesAvailable() > maxReplyBytes) {
      refuse();
      return;
    }
    received->body += reply->readAll();
  });
  // Resumes when the reply has finished, which an abort from the timer or from refuse also brings
  // about.
  co_await reply.data();

  HttpsReply out;
  if (!reply) {  // the manager, and with it the request, went away
    out.error = QStringLiteral("request abandoned");
    co_return out;
  }
  // From here every return path hands the reply to deleteLater rather than deleting it at once.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
  // Checked before timedOut and the status, so an abort by refuse reports the size and not the
  // transfer error the abort caused.
  if (received->tooLarge) {
    out.error = QStringLiteral("reply too large");
    co_return out;
  }
  if (*timedOut) {
    out.error = QStringLiteral("timed out");
    co_return out;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status attribute means no HTTP reply arrived, as after a refused connection or a failed TLS
  // handshake, so Qt's error text is the reason.
  if (!status.isValid()) {
    out.error = reply->errorString();
    co_return out;
  }
  out.status = status.toInt();
  out.body = std::move(received->body);
  // Bytes that came in after the last readyRead are held to the same limit as the streamed part.
  if (out.body.size() + reply->bytesAvailable() > maxReplyBytes) {
    out.status.reset();
    out.body.clear();
    out.error = QStringLiteral("reply too large");
    co_return out;
  }
  out.body += reply->readAll();
  out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  co_return out;
}

}  // namespace kelo
