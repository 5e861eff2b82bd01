#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include "base/json.h"

namespace kelo::test {

// A plain HTTPS client that trusts one CA file and waits for each reply, to
// speak to the signalling server message by message.
class HttpsPoster {
 public:
  struct Reply {
    int status = 0;  // 0: no HTTP reply at all
    Json body;       // null when the body is not JSON
  };
  // A reply as it came, for pages.
  struct Raw {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray& name) const;
  };
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  explicit HttpsPoster(const QString& caFile);

  Reply post(const QUrl& url, const QByteArray& body, const QByteArray& method = "POST");
  Reply post(const QUrl& url, const Json& body) { return post(url, QByteArray::fromStdString(body.dump())); }
  // Any request with the headers given (the JSON content type is not added).
  Raw send(const QUrl& url, const QByteArray& method, const QByteArray& body = {}, const Headers& headers = {});

 private:
  QNetworkAccessManager http_;
  QSslConfiguration tls_;
};

}  // namespace kelo::test
