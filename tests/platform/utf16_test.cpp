/*
 * Checks conversion between UTF-16 and UTF-8. Each unpaired surrogate unit becomes one U+FFFD,
 * while invalid UTF-8 becomes one U+FFFD per maximal invalid subpart. In these cases, input counts
 * as valid UTF-16 exactly when its lossy result contains no replacement.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vt::platform {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf16, EachUnpairedSurrogateBecomesOneReplacement) {
  struct Case {
    const char* name;
    std::u16string input;
    std::string expected;
  };
  // A high surrogate pairs only with an immediately following low one. A low before a high gives
  // two replacements, and a high followed by a pair gives one replacement and then the paired
  // character.
  const Case cases[] = {
      {"ascii", u"C:\\Users\\a", "C:\\Users\\a"},
      {"empty", u"", ""},
      {"two and three byte characters", u"caf\u00e9 \u20ac", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string{u'a', 0xD800, u'b'}, "a" + R + "b"},
      {"lone low surrogate", std::u16string{0xDC00}, R},
      {"high surrogate at the end", std::u16string{u'x', 0xDBFF}, "x" + R},
      {"pair in the wrong order", std::u16string{0xDC00, 0xD800}, R + R},
      {"high, then a pair", std::u16string{0xD800, 0xD83D, 0xDE00}, R + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(c.input), c.expected) << c.name;
    EXPECT_EQ(is_valid_utf16(c.input), c.expected.find(R) == std::string::npos) << c.name;
  }
}

TEST(Utf16, Utf8EncodesToUnitsAndInvalidBytesToReplacements) {
  EXPECT_EQ(utf8_to_utf16("caf\xC3\xA9"), u"caf\u00e9");
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80!"), u"\U0001F600!");
  EXPECT_EQ(utf8_to_utf16("a\xFFz"), u"a\uFFFDz");
  // One replacement for each maximal invalid subpart, as utf8_lossy.
  EXPECT_EQ(utf8_to_utf16("\xE2\x82z\xC0\xAF"), u"\uFFFDz\uFFFD\uFFFD");
  EXPECT_EQ(utf8_to_utf16(""), u"");
  // The bytes span one- to four-byte characters, including the largest code point, so the round
  // trip through UTF-16 must return them unchanged.
  const std::string all = "a\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF\xEE\x80\x80";
  EXPECT_EQ(utf16_to_utf8_lossy(utf8_to_utf16(all)), all);
}

}  // namespace
}  // namespace vt::platform
