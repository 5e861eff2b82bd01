#pragma once

#include <QDateTime>
#include <QString>

#include "base/json.h"

namespace kelo {

// A viewer device that the host lets in without asking. Only the digest of the
// viewer's device key is kept, never the key itself.
struct TrustedDevice {
  QString digest;   // sha256Hex of the viewer's device key
  QString name;     // the viewer's name as its request gave it
  QDateTime added;  // local time when the device was (last) trusted

  // Reads {"h", "n", "a"}. "h" must be text; "n" absent or null reads as "?";
  // "a" absent, null or not a date-time reads as the current time. Anything else
  // of the wrong type throws std::invalid_argument.
  static TrustedDevice fromJson(const Json& object);
  // {"h": digest, "n": name, "a": local date-time with milliseconds, no zone}.
  Json toJson() const;

  bool operator==(const TrustedDevice&) const = default;
};

// Stored date-times: ISO-8601 extended local time with milliseconds and no zone
// designator ("2026-03-01T14:05:09.120").
QString toStoredDateTime(const QDateTime& time);
// Reads a stored date-time; an offset or "Z" is converted to local time. Text that
// does not parse (and the empty text) gives the current local time.
QDateTime fromStoredDateTime(const QString& text);

}  // namespace kelo
