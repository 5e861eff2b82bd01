/*
 * Returns a reply body as UTF-8 bytes. It re-encodes only when the Content-Type names a charset
 * other than UTF-8 that Qt can decode; otherwise the bytes pass through unchanged.
 */
#include "app/core/http_body.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace kelo {

std::string decodeHttpBody(const QByteArray& body, const QString& contentType) {
  static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
  const auto match = charsetRe.match(contentType);
  if (!match.hasMatch()) return body.toStdString();
  // For charset="ISO-8859-1" the group stops at the closing quote and gives ISO-8859-1, lowered
  // here before the comparisons.
  const QString charset = match.captured(1).toLower();
  if (charset == QLatin1String("utf-8") || charset == QLatin1String("utf8")) return body.toStdString();
  QStringDecoder decoder(charset.toLatin1().constData());
  if (!decoder.isValid()) return body.toStdString();
  const QString text = decoder.decode(body);
  return text.toUtf8().toStdString();
}

}  // namespace kelo
