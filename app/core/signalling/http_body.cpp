/*
 * Turns an HTTP reply body into UTF-8 text by the charset its Content-Type value names. charsetOf
 * pulls that parameter out and lower-cases it. decodeHttpBody passes the bytes through unchanged
 * when the charset is absent, UTF-8 or unknown to QStringDecoder. decodeHttpText instead falls
 * back to ISO-8859-1 and returns nothing when the bytes fail to decode.
 */
#include "app/core/signalling/http_body.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace kelo {

namespace {

// The charset parameter of a Content-Type value, lower-case; empty when there is none.
QString charsetOf(const QString& contentType) {
  // The value stops at a quote, semicolon or whitespace; 'text/plain; Charset="Latin1"' yields
  // "latin1" after toLower.
  static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
  const auto match = charsetRe.match(contentType);
  return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool isUtf8(const QString& charset) {
  return charset == QLatin1String("utf-8") || charset == QLatin1String("utf8");
}

}  // namespace

std::string decodeHttpBody(const QByteArray& body, const QString& contentType) {
  const QString charset = charsetOf(contentType);
  if (charset.isEmpty() || isUtf8(charset)) return body.toStdString();
  QStringDecoder decoder(charset.toLatin1().constData());
  if (!decoder.isValid()) return body.toStdString();
  const QString text = decoder.decode(body);
  return text.toUtf8().toStdString();
}

std::optional<std::string> decodeHttpText(const QByteArray& body, const QString& contentType) {
  QString charset = charsetOf(contentType);
  const QString mimeType = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  // A JSON body with no charset is read as UTF-8 rather than falling to the Latin-1 default below.
  if (charset.isEmpty() && mimeType == QLatin1String("application/json")) charset = QStringLiteral("utf-8");
  QStringDecoder decoder(charset.toLatin1().constData());
  // Latin-1 maps every byte to a character, so the fallback cannot set hasError and only a named
  // charset can make the result nullopt.
  if (charset.isEmpty() || !decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Latin1);
  const QString text = decoder.decode(body);
  if (decoder.hasError()) return std::nullopt;
  return text.toUtf8().toStdString();
}

}  // namespace kelo
