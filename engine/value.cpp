/*
 * Looks up keys in a map-holding Value and renders any Value as JSON-like debug text, recursing
 * through lists and maps with a visitor.
 */
#include "engine/value.h"

#include <cstdio>

namespace kelo::engine {

const Value* Value::find(const std::string& key) const {
  // A non-map Value, like a missing key, yields nullptr.
  const auto* m = std::get_if<ValueMap>(&v_);
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

namespace {
void appendQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    // Only quotes and backslashes are escaped, so a"b becomes "a\"b"; control characters pass
    // through unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}
}  // namespace

std::string Value::debugString() const {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(double d) const {
      char buf[32];
      // %.17g prints enough digits to round-trip a double, so 0.1 shows as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out += buf;
    }
    void operator()(const std::string& s) const { appendQuoted(out, s); }
    void operator()(const ValueList& l) const {
      out += '[';
      for (size_t i = 0; i < l.size(); ++i) {
        if (i) out += ',';
        // Nested values recurse through debugString, each with its own buffer.
        out += l[i].debugString();
      }
      out += ']';
    }
    void operator()(const ValueMap& m) const {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : m) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, k);
        out += ':';
        out += v.debugString();
      }
      out += '}';
    }
  };
  std::string out;
  std::visit(Visitor{out}, v_);
  return out;
}

}  // namespace kelo::engine
