#pragma once

#include <stdexcept>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "base/json.h"

namespace kelo {

// A stored list of recent connections that cannot be read: not a JSON array of
// objects, or an entry field of the wrong JSON type.
class RecentsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One computer this installation connected to as a viewer.
struct RecentSession {
  QString id;          // the host's nine-digit device ID
  QString name;        // the host's own name when known, else the ID in groups of three
  QDateTime lastUsed;  // local time of the last recorded use
  bool favorite = false;
  QStringList macs;    // the host's MAC addresses as it reported them; may be empty

  // Reads an entry: "name" defaults to the ID, "favorite" to false, "macs" to
  // none, and a "lastUsed" that is missing or does not parse to the current time.
  // A field of the wrong type (null aside) throws RecentsFormatError.
  static RecentSession fromJson(const Json& object);
  // {"id","name","lastUsed","favorite","macs"}, "lastUsed" as ISO-8601 local
  // time with milliseconds and no zone.
  Json toJson() const;

  bool operator==(const RecentSession&) const = default;
};

}  // namespace kelo
