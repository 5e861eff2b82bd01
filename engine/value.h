#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kelo::engine {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

// One value of the standard method codec: null, bool, 64-bit integer, double,
// UTF-8 string, list of values, or map with string keys. Values are plain data:
// copying one copies the whole tree, so neither side of a channel can see the
// other's later changes.
class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, ValueList, ValueMap>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(ValueList l) : v_(std::move(l)) {}
  Value(ValueMap m) : v_(std::move(m)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isDouble() const { return std::holds_alternative<double>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isList() const { return std::holds_alternative<ValueList>(v_); }
  bool isMap() const { return std::holds_alternative<ValueMap>(v_); }

  // Typed access; the caller checks the kind first (throws std::bad_variant_access otherwise).
  bool asBool() const { return std::get<bool>(v_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
  double asDouble() const { return std::get<double>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const ValueList& asList() const { return std::get<ValueList>(v_); }
  const ValueMap& asMap() const { return std::get<ValueMap>(v_); }
  ValueList& asList() { return std::get<ValueList>(v_); }
  ValueMap& asMap() { return std::get<ValueMap>(v_); }

  // Map lookup: the value under key, or nullptr when this is not a map or the key is absent.
  const Value* find(const std::string& key) const;

  const Storage& storage() const { return v_; }
  bool operator==(const Value& other) const { return v_ == other.v_; }

  // Compact debug form (JSON-like), for logs and test messages.
  std::string debugString() const;

 private:
  Storage v_;
};

}  // namespace kelo::engine
