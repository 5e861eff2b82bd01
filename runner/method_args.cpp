#include "runner/method_args.h"

#include <cmath>

namespace kelo::runner::args {

std::optional<std::int64_t> asInteger(const Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isDouble()) {
    const double d = v.asDouble();
    // Exact: finite, whole, and inside the 64-bit range (2^63 itself is not).
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> asNumber(const Value& v) {
  if (v.isDouble()) return v.asDouble();
  if (v.isInt()) {
    const std::int64_t i = v.asInt();
    const double d = static_cast<double>(i);
    // Exact only when the integer survives the round trip.
    if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != i) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

std::optional<std::string> readString(const Value& map, const std::string& key) {
  const Value* v = map.find(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->asString();
}

std::optional<bool> readBool(const Value& map, const std::string& key) {
  const Value* v = map.find(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->asBool();
}

std::optional<std::int64_t> readInt(const Value& map, const std::string& key) {
  const Value* v = map.find(key);
  if (!v) return std::nullopt;
  return asInteger(*v);
}

std::optional<double> readDouble(const Value& map, const std::string& key) {
  const Value* v = map.find(key);
  if (!v) return std::nullopt;
  return asNumber(*v);
}

std::optional<std::vector<double>> readNumberList(const Value& map, const std::string& key) {
  const Value* v = map.find(key);
  if (!v || !v->isList()) return std::nullopt;
  std::vector<double> numbers;
  numbers.reserve(v->asList().size());
  for (const Value& item : v->asList()) {
    auto n = asNumber(item);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  return numbers;
}

}  // namespace kelo::runner::args
