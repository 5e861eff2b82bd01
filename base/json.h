#pragma once

#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

namespace kelo {

// Every JSON value of the system keeps its keys in the order they were written.
using Json = nlohmann::ordered_json;

// JSON text in UTF-8; invalid UTF-8 in a string is replaced rather than thrown on.
std::string toJsonText(const Json& value);

// Parses JSON text; nullopt when it is not valid JSON.
std::optional<Json> parseJson(std::string_view text);

inline QString qstr(const std::string& s) { return QString::fromStdString(s); }
inline std::string sstr(const QString& s) { return s.toStdString(); }

}  // namespace kelo
