/*
 * Converts one recent-connection entry between a RecentSession and its JSON object. fromJson goes
 * through field(), which treats a missing key and a null value alike, and fills in defaults for
 * both. Any present value of the wrong type throws RecentsFormatError through wrongType. toJson
 * always writes all five keys.
 */
#include "app/core/recents/recent_session.h"

namespace kelo {

namespace {

// Returns nullptr both for an absent key and for an explicit null, so callers handle the two the
// same way.
const Json* field(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(const char* key) {
  throw RecentsFormatError(std::string("a recent connection's \"") + key + "\" has the wrong type");
}

QDateTime parseLocalTime(const QString& text) {
  const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  // A value that does not parse falls back to the current time. A valid one is converted to local
  // time.
  return parsed.isValid() ? parsed.toLocalTime() : QDateTime::currentDateTime();
}

}  // namespace

RecentSession RecentSession::fromJson(const Json& object) {
  if (!object.is_object()) throw RecentsFormatError("a recent connection is not a JSON object");
  RecentSession entry;
  const auto id = object.find("id");
  // The id has no default: a missing, null or non-string id throws.
  if (id == object.end() || !id->is_string()) wrongType("id");
  entry.id = qstr(id->get<std::string>());

  // The name starts as the ID and is overridden only when a "name" field is given.
  entry.name = entry.id;
  if (const Json* name = field(object, "name")) {
    if (!name->is_string()) wrongType("name");
    entry.name = qstr(name->get<std::string>());
  }

  QString lastUsed;
  if (const Json* value = field(object, "lastUsed")) {
    if (!value->is_string()) wrongType("lastUsed");
    lastUsed = qstr(value->get<std::string>());
  }
  entry.lastUsed = parseLocalTime(lastUsed);

  if (const Json* favorite = field(object, "favorite")) {
    if (!favorite->is_boolean()) wrongType("favorite");
    entry.favorite = favorite->get<bool>();
  }

  if (const Json* macs = field(object, "macs")) {
    if (!macs->is_array()) wrongType("macs");
    // Non-string array elements are not rejected. They are kept as their JSON text from
    // toJsonText.
    for (const Json& mac : *macs) entry.macs.append(qstr(mac.is_string() ? mac.get<std::string>() : toJsonText(mac)));
  }
  return entry;
}

Json RecentSession::toJson() const {
  Json object = Json::object();
  object["id"] = sstr(id);
  object["name"] = sstr(name);
  // Written in local time, which fromJson converts back to local time when reading.
  object["lastUsed"] = sstr(lastUsed.toLocalTime().toString(Qt::ISODateWithMs));
  object["favorite"] = favorite;
  Json list = Json::array();
  for (const QString& mac : macs) list.push_back(sstr(mac));
  object["macs"] = std::move(list);
  return object;
}

}  // namespace kelo
