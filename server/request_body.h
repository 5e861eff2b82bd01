#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelo::server {

using Json = nlohmann::ordered_json;

// Reads the JSON object of one request body in time linear in its size, or
// says why it will not. Before anything is built, one pass over the bytes
// checks what the parser would otherwise pay for dearly or get wrong:
//   - nesting: writing a value out recurses once per level, so a body nested
//     thousands deep would overflow the stack when relayed;
//   - members per object: the order-keeping object looks each new key up
//     among the earlier ones, so tens of thousands of keys cost seconds;
//   - items of an array directly under the top object (a poll's "out"): the
//     messages of one poll;
//   - values in all (counted as containers plus items after the first of
//     each): every one is built and later freed one by one, which for tens of
//     thousands of empty objects costs tens of milliseconds of the one thread;
//   - a raw NUL, which the parser takes for the end of the input, and so any
//     bytes after the JSON value (the parse itself refuses other trailing bytes).
struct RequestBody {
  // A session description with its candidates is a few KiB, a poll of them
  // tens at most: a body beyond this is nobody's.
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  static constexpr int kMaxDepth = 32;
  static constexpr std::size_t kMaxMembers = 64;
  static constexpr std::size_t kMaxMessages = 64;
  static constexpr std::size_t kMaxValues = 4096;

  std::optional<Json> object;  // set when the body is a well-formed JSON object within the bounds
  const char* fault = nullptr;  // otherwise, why not (English, for the error reply)

  static RequestBody parse(std::string_view body);
};

}  // namespace kelo::server
