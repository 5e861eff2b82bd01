/*
 * Checks three text helpers of the server: HTML escaping, reading URL-encoded form bodies into a
 * map, and UTF-8 validation with code point counting.
 */
#include "server/web_text.h"

#include <gtest/gtest.h>

namespace kelo::server::test {
namespace {

TEST(WebTextTest, EscapesEveryCharacterThatMeansMarkup) {
  // The ampersand of an existing entity is escaped again, and non-ASCII text passes through
  // unchanged.
  EXPECT_EQ(htmlEscape(R"(<a href="x" title='y'>&amp;</a> ş)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt; ş");
}

TEST(WebTextTest, ReadsFormFields) {
  struct Case {
    const char* text;
    // nullopt means the whole text is refused, as happens with a percent sign that is not followed
    // by two hex digits.
    std::optional<std::map<std::string, std::string>> fields;
  } cases[] = {
      {"", std::map<std::string, std::string>{}},
      {"a=1&b=x+y", std::map<std::string, std::string>{{"a", "1"}, {"b", "x y"}}},
      {"ad=Ay%C5%9Fe&ad=ikinci&&bos=&yalniz", std::map<std::string, std::string>{{"ad", "Ayşe"}, {"bos", ""}, {"yalniz", ""}}},
      {"a=%2B%26%3D", std::map<std::string, std::string>{{"a", "+&="}}},
      {"a=%4", std::nullopt},
      {"a=%", std::nullopt},
      {"a=%zz", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The third case shows that the first value of a repeated key is kept, that empty pairs are
    // skipped, and that a key without "=" gets an empty value.
    EXPECT_EQ(formFields(c.text), c.fields);
  }
}

TEST(WebTextTest, TellsWellFormedUtf8) {
  struct Case {
    std::string text;
    bool utf8;
    std::size_t points;
  } cases[] = {
      {"abc", true, 3},
      {"çğış İ", true, 6},
      {"\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7", true, 2},  // a flag: two code points
      {"\xFF", false, 1},
      {"\xC3", false, 1},
      {"\xC0\xAF", false, 1},          // overlong "/"
      {"\xED\xA0\x80", false, 1},      // a surrogate
      {"\xF4\x90\x80\x80", false, 1},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isUtf8(c.text), c.utf8);
    // Code points are counted only for text that passed validation.
    if (c.utf8) {
      EXPECT_EQ(codePoints(c.text), c.points);
    }
  }
}

}  // namespace
}  // namespace kelo::server::test
