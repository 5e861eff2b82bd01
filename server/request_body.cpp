#include "server/request_body.h"

#include <array>

namespace kelo::server {

namespace {
// The first fault the byte scan finds, or null. Strings are skipped with their
// escapes; everything else outside them is structure, numbers or literals, and
// the parse after the scan judges those.
const char* scanFault(std::string_view body) {
  struct Level {
    bool array;
    std::size_t commas;  // at this level so far: one fewer than its items
  };
  std::array<Level, RequestBody::kMaxDepth + 1> stack{};
  int depth = 0;
  std::size_t values = 0;
  bool inString = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\0') return "NUL byte in the body";
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (depth == RequestBody::kMaxDepth) return "nested too deep";
        if (++values > RequestBody::kMaxValues) return "too many values";
        stack[static_cast<std::size_t>(++depth)] = {c == '[', 0};
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',':
        if (++values > RequestBody::kMaxValues) return "too many values";
        if (depth > 0) {
          Level& level = stack[static_cast<std::size_t>(depth)];
          ++level.commas;
          if (!level.array && level.commas >= RequestBody::kMaxMembers) return "too many members in an object";
          if (level.array && depth == 2 && level.commas >= RequestBody::kMaxMessages) return "too many messages";
        }
        break;
      default:
        break;
    }
  }
  return nullptr;
}
}  // namespace

RequestBody RequestBody::parse(std::string_view body) {
  RequestBody out;
  if (body.size() > kMaxBytes) {
    out.fault = "body too large";
    return out;
  }
  if ((out.fault = scanFault(body))) return out;
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) {
    out.fault = "not a JSON object";
    return out;
  }
  out.object = std::move(value);
  return out;
}

}  // namespace kelo::server
