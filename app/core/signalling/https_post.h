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

// The longest reply body read. A signalling poll or an account reply is a few
// kilobytes; a server that sends more is not believed.
inline constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

// POSTs body (JSON text in UTF-8) to url with "Content-Type: application/json;
// charset=utf-8" and the extra headers, under the TLS settings of KeloConfig.
// A redirect is never followed: Qt would turn the POST into a GET without body at
// the new address, so a 3xx comes back as the reply it is. The time-out runs from
// the start of the request to the complete reply. A reply body longer than
// maxReplyBytes is not read on: the request is aborted and fails ("reply too
// large"). Never throws.
QCoro::Task<HttpsReply> postJson(QNetworkAccessManager* http, QUrl url, QByteArray body,
                                 QList<QPair<QByteArray, QByteArray>> headers, std::chrono::milliseconds timeout,
                                 qint64 maxReplyBytes = kMaxReplyBytes);

}  // namespace kelo
