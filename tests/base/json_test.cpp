/*
 * Checks that parseJson refuses text nested deeper or longer than its JsonLimits, and still reads
 * text that sits exactly at them. Each case runs under SCOPED_TRACE, so a failure names its case.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

// nested(3) is "[[[1]]]", three levels deep.
std::string nested(int levels, const std::string& inside = "1") {
  return std::string(size_t(levels), '[') + inside + std::string(size_t(levels), ']');
}

TEST(ParseJson, ReadsOnlyWithinItsLimits) {
  // The cases bear out a depth of 3 and a 32-byte bound on the whole text: 30 x's plus two quotes
  // make 32 bytes and are read, while 31 x's are refused.
  const JsonLimits small{3, 32};
  const struct {
    const char* name;
    std::string text;
    JsonLimits limits;
    bool read;
  } cases[] = {
      {"as deep as allowed", nested(3), small, true},
      {"one level deeper", nested(4), small, false},
      {"an object counts as a level", R"({"a":[[1]]})", small, true},
      {"and so does each object inside", R"({"a":[{"b":1}],"c":{"d":[]}})", small, true},
      {"an object one level too deep", R"({"a":[{"b":{}}]})", small, false},
      {"brackets inside strings do not count", R"(["[[[[","{{{{\"[[["])", small, true},
      {"an escaped backslash ends the string where it should", R"(["\\",[[[1]]]])", small, false},
      {"as long as allowed", "\"" + std::string(30, 'x') + "\"", small, true},
      {"one byte longer", "\"" + std::string(31, 'x') + "\"", small, false},
      {"nested 100,000 deep under the default", nested(100'000), JsonLimits{}, false},
      {"the default depth", nested(32), JsonLimits{}, true},
      {"beyond the default size", "\"" + std::string(4 * 1024 * 1024, 'x') + "\"", JsonLimits{}, false},
      {"not JSON", "[1,", JsonLimits{}, false},
  };
  // The escaped-backslash case is 4 levels deep only if the parser ends the string after "\\";
  // reading \" as an escaped quote would hide the brackets inside a string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseJson(c.text, c.limits).has_value(), c.read);
  }
}

}  // namespace
}  // namespace kelo
