#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace kelo {

// What came back from one POST: the HTTP status, body and Content-Type, or no
// status and a reason when no HTTP reply arrived (transport error, time-out).
struct HttpsReply {
  std::optional<int> status;
  QByteArray body;
  QString contentType;
  QString error;
};

// POSTs body (JSON text in UTF-8) to url with "Content-Type: application/json;
// charset=utf-8" and the extra headers, under the TLS settings of KeloConfig.
// A redirect is never followed: Qt would turn the POST into a GET without body at
// the new address, so a 3xx comes back as the reply it is. The time-out runs from
// the start of the request to the complete reply. Never throws.
QCoro::Task<HttpsReply> postJson(QNetworkAccessManager* http, QUrl url, QByteArray body,
                                 QList<QPair<QByteArray, QByteArray>> headers, std::chrono::milliseconds timeout);

}  // namespace kelo
