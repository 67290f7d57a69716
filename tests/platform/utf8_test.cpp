/*
 * Checks UTF-8 validation and lossy decoding, on whole strings and one code point at a time, plus
 * the text forms of paths and OS error codes. In every case, input is valid exactly when lossy
 * decoding leaves it unchanged. Stepping with next_code_point and append_utf8 must produce the
 * same replacements as utf8_lossy.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vt::platform {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct LossyCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Each maximal invalid subpart becomes one U+FFFD, as in the Unicode recommendation.
TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  // A byte that cannot follow the lead ends the subpart at the lead. For example, E0 80 AF gives
  // three replacements: E0 alone, then 80 and AF as strays. Likewise, F4 90 80 80 gives four.
  const LossyCase cases[] = {
      {"ascii", "plain text", "plain text"},
      {"empty", "", ""},
      {"two, three and four byte characters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation byte", "a\x80z", "a" + R + "z"},
      {"cut-off three-byte sequence is one replacement", "\xE2\x82z", R + "z"},
      {"cut-off four-byte sequence at the end", "ok\xF0\x9F\x98", "ok" + R},
      {"overlong two-byte form", "\xC0\xAF", R + R},
      {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
      {"surrogate code point", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"bytes that never start a sequence", "\xFE\xFF", R + R},
      {"lead byte followed by ascii", "\xC3(", R + "("},
      {"latin-1 text", "caf\xE9!", "caf" + R + "!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
    // Decoding one code point at a time reads the same characters.
    std::string decoded;
    // next_code_point advances i past the bytes it consumed, so the loop needs no step of its own
    // and stops once i reaches the size.
    for (size_t i = 0; i < c.input.size();) append_utf8(decoded, next_code_point(c.input, i));
    EXPECT_EQ(decoded, c.expected) << c.name;
  }
}

TEST(Utf8, LargestValidCharactersAreKept) {
  // Each string is valid right at the edge of a range the decoder rejects: the top of the code
  // space, just below and just above the surrogates, and the top of ASCII.
  for (std::string s : {"\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80", "\x7F"}) {
    EXPECT_TRUE(is_valid_utf8(s));
    EXPECT_EQ(utf8_lossy(s), s);
  }
}

TEST(Text, PathToTextReplacesInvalidBytes) {
  EXPECT_EQ(path_to_text("/tmp/caf\xC3\xA9/a b"), "/tmp/caf\xC3\xA9/a b");
  EXPECT_EQ(path_to_text("/tmp/\xFF.mp4"), "/tmp/" + R + ".mp4");
}

// The text is the system message followed by "(os error N)"; 2, 13 and 20 are the Linux values of
// ENOENT, EACCES and ENOTDIR.
TEST(Text, OsErrorTextHasMessageAndCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(20), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace vt::platform
