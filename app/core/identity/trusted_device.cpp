/*
 * Converts trusted-device records to and from JSON objects. A missing or null name or date is
 * tolerated, but a digest, name or date of the wrong type is rejected. Dates use a zone-less
 * local-time text with milliseconds.
 */
#include "app/core/identity/trusted_device.h"

#include <stdexcept>

namespace kelo {

QString toStoredDateTime(const QDateTime& time) {
  // Converted to local time first, so a UTC time prints as its local wall-clock reading.
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime fromStoredDateTime(const QString& text) {
  QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
  // An unparseable or empty date becomes the present moment rather than an error. fromJson passes
  // the empty text when "a" is absent.
  if (!t.isValid()) return QDateTime::currentDateTime();
  return t.toLocalTime();
}

TrustedDevice TrustedDevice::fromJson(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("trusted device is not a JSON object");
  TrustedDevice d;
  const auto h = object.find("h");
  if (h == object.end() || !h->is_string()) throw std::invalid_argument("trusted device without a text \"h\"");
  d.digest = qstr(h->get<std::string>());

  const auto n = object.find("n");
  if (n == object.end() || n->is_null())
    d.name = QStringLiteral("?");
  else if (n->is_string())
    d.name = qstr(n->get<std::string>());
  else
    throw std::invalid_argument("trusted device \"n\" is not text");

  const auto a = object.find("a");
  QString added;
  if (a != object.end() && !a->is_null()) {
    if (!a->is_string()) throw std::invalid_argument("trusted device \"a\" is not text");
    added = qstr(a->get<std::string>());
  }
  d.added = fromStoredDateTime(added);
  return d;
}

Json TrustedDevice::toJson() const {
  Json j = Json::object();
  j["h"] = sstr(digest);
  j["n"] = sstr(name);
  j["a"] = sstr(toStoredDateTime(added));
  return j;
}

}  // namespace kelo
