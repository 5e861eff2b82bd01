#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/value.h"

namespace kelo::runner {

// Reading a channel argument map by key with a kind test. A key that is
// missing, a value of another kind, or an argument that is not a map reads as
// absent. Integers and floating-point values stand for each other when the
// value is exact.
namespace args {

using engine::Value;

std::optional<std::string> readString(const Value& map, const std::string& key);
std::optional<bool> readBool(const Value& map, const std::string& key);
std::optional<std::int64_t> readInt(const Value& map, const std::string& key);
std::optional<double> readDouble(const Value& map, const std::string& key);
// A list whose every element is a number; any other element makes it absent.
std::optional<std::vector<double>> readNumberList(const Value& map, const std::string& key);

// The same kind tests on a single value.
std::optional<std::int64_t> asInteger(const Value& v);
std::optional<double> asNumber(const Value& v);

}  // namespace args
}  // namespace kelo::runner
