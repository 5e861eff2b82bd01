#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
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

  explicit HttpsPoster(const QString& caFile);

  Reply post(const QUrl& url, const QByteArray& body, const QByteArray& method = "POST");
  Reply post(const QUrl& url, const Json& body) { return post(url, QByteArray::fromStdString(body.dump())); }

 private:
  QNetworkAccessManager http_;
  QSslConfiguration tls_;
};

}  // namespace kelo::test
