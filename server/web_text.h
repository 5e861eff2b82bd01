#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::server {

// Text as it goes into an HTML page: &, <, >, " and ' as character references,
// so nothing a visitor typed can become markup.
std::string htmlEscape(std::string_view text);

// The fields of an application/x-www-form-urlencoded text (a form's body or a
// query string): name to value, "+" as space, %XX decoded. A name given twice
// keeps its first value. nullopt when a %-escape is broken.
std::optional<std::map<std::string, std::string>> formFields(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF), and how many code points it holds.
bool isUtf8(std::string_view text);
std::size_t codePoints(std::string_view text);

}  // namespace kelo::server
