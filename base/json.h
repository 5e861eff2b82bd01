#pragma once

#include <cstddef>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

namespace kelo {

// Every JSON value of the system keeps its keys in the order they were written.
using Json = nlohmann::ordered_json;

// JSON text in UTF-8; invalid UTF-8 in a string is replaced rather than thrown on.
std::string toJsonText(const Json& value);

// How much JSON text from outside the program is read. Copying, comparing and
// writing a value recurse once per level, so a value nested thousands deep
// would overflow the stack of whoever passes it on; and a text of hundreds of
// megabytes becomes a value of gigabytes.
struct JsonLimits {
  // Containers open at once, the outermost counted.
  int maxDepth = 32;
  // The text's length in bytes. Far above any server reply or stored list.
  std::size_t maxBytes = 4 * 1024 * 1024;
};

// Parses JSON text; nullopt when it is not valid JSON or goes beyond the
// limits. A text beyond them is refused before a value is built.
std::optional<Json> parseJson(std::string_view text, JsonLimits limits = {});

inline QString qstr(const std::string& s) { return QString::fromStdString(s); }
inline std::string sstr(const QString& s) { return s.toStdString(); }

}  // namespace kelo
