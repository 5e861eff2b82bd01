#pragma once

#include <string>

#include <QByteArray>
#include <QString>

namespace kelo {

// A reply body as UTF-8 text: decoded by the charset its Content-Type names,
// UTF-8 when it names none.
std::string decodeHttpBody(const QByteArray& body, const QString& contentType);

}  // namespace kelo
