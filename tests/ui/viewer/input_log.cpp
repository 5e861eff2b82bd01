/*
 * Turns each JSON input message into one space-separated line: the "t" field first, then every
 * other field's value in the object's iteration order, so tests compare whole message sequences as
 * string lists.
 */
#include "tests/ui/viewer/input_log.h"

namespace kelo::test {

QString brief(const Json& m) {
  // A message without "t" starts its line with an empty part.
  const QString t = qstr(m.value("t", ""));
  QStringList parts{t};
  for (const auto& [key, value] : m.items()) {
    if (key == "t") continue;
    // Integers are tested before other numbers so 224 prints as "224"; arrays, objects and other
    // values fall back to their JSON text.
    if (value.is_string())
      parts.append(qstr(value.get<std::string>()));
    else if (value.is_number_integer())
      parts.append(QString::number(value.get<long long>()));
    else if (value.is_number())
      parts.append(QString::number(value.get<double>()));
    else
      parts.append(qstr(value.dump()));
  }
  return parts.join(QLatin1Char(' '));
}

QStringList brief(const QList<Json>& messages) {
  QStringList out;
  for (const auto& m : messages) out.append(brief(m));
  return out;
}

}  // namespace kelo::test
