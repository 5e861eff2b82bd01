#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

namespace kelo {

// A reply body as UTF-8 text: decoded by the charset its Content-Type names,
// UTF-8 when it names none.
std::string decodeHttpBody(const QByteArray& body, const QString& contentType);

// A reply body as UTF-8 text, read the way a browser-like HTTP client reads it:
// by the charset its Content-Type names; application/json without a charset as
// UTF-8; anything else without a known charset as ISO-8859-1. Nothing when the
// bytes are not valid in that charset.
std::optional<std::string> decodeHttpText(const QByteArray& body, const QString& contentType);

}  // namespace kelo
