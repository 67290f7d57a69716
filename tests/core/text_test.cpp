#include "pipeline/core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace vt {
namespace {

TEST(DebugQuote, EscapesLikeADebugString) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"N/A\r\n", R"("N/A\r\n")"},
      {"C:\\a", R"("C:\\a")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it's")"},
      {"tab\there", R"("tab\there")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},  // next line, a C1 control
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\xC2\xA0z", R"("a\u{a0}z")"},  // no-break space
      {"e\xCC\x81", R"("e\u{301}")"},   // combining acute accent
      {"zero\xE2\x80\x8Bwidth", R"("zero\u{200b}width")"},
      {"\xEF\xBB\xBF", R"("\u{feff}")"},
      {"\xE2\x80\xA8", R"("\u{2028}")"},
      {"\xEE\x80\x80", R"("\u{e000}")"},  // private use
      {"\xFF", "\"\xEF\xBF\xBD\""},       // invalid bytes read as U+FFFD
      {"\xE0\xA4\xBC", R"("\u{93c}")"},   // Devanagari nukta, a combining mark
      {"\xCD\xB8", R"("\u{378}")"},       // unassigned
      {"\xE2\x80\x8C", R"("\u{200c}")"},  // zero width non-joiner
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB", "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB\""},  // skin tone
      {"\xE2\x80\x94 \xE2\x80\xA6", "\"\xE2\x80\x94 \xE2\x80\xA6\""},  // em dash, ellipsis
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(debug_quote(input), expected) << expected;
}

TEST(DebugList, BracketsQuotedItems) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"a"}), R"(["a"])");
  EXPECT_EQ(debug_list({"a", "b"}), R"(["a", "b"])");
  EXPECT_EQ(debug_list({"-i", "C:\\v.mp4", ""}), R"(["-i", "C:\\v.mp4", ""])");
}

TEST(SecondsArg, ShortestPlainDecimal) {
  const std::pair<double, const char*> cases[] = {
      {12.0, "12"},
      {12.5, "12.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {588.0999999999999, "588.0999999999999"},
      {0.1 + 0.2, "0.30000000000000004"},
      {3.0000000000000004, "3.0000000000000004"},
      {-2.25, "-2.25"},
      {1e22, "10000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.5e-10, "0.00000000015"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(seconds_arg(value), expected) << expected;
}

TEST(SecondsArg, LongestFormsRoundTrip) {
  for (double value : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                       std::numeric_limits<double>::denorm_min(), -1.7976931348623157e308}) {
    const std::string text = seconds_arg(value);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(ShortestDouble, JsonNumberForms) {
  const std::pair<double, const char*> cases[] = {
      {12.0, "12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {588.0999999999999, "588.0999999999999"},
      {-3.0, "-3.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(shortest_double(value), expected) << expected;
  }
}

TEST(TrimWhitespace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b \t\r\n", "a b"},
      {"", ""},
      {" \n\t ", ""},
      {"\xE3\x80\x80x\xC2\xA0", "x"},      // ideographic space, no-break space
      {"\xE2\x80\xA8x\xE2\x80\x83", "x"},  // line separator, em space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not white space
      {"\x0B\x0Cx\xC2\x85", "x"},          // vertical tab, form feed, next line
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // Bytes that are not UTF-8 read as U+FFFD, which is no white space.
      {"\x85x\x85", "\x85x\x85"},                  // stray continuation bytes
      {"\xC0\xA0x", "\xC0\xA0x"},                  // an overlong form of the space
      {"x\xC2\x85\x85", "x\xC2\x85\x85"},          // a stray byte after a next line
      {"\xF8\x80\x80\xA0x", "\xF8\x80\x80\xA0x"},  // a byte that starts no sequence
      {"x\xC2\x85\xC2\x85", "x"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trim_whitespace(input), expected) << debug_quote(input);
  }
}

TEST(FirstToken, FirstPieceBetweenUnicodeWhiteSpace) {
  const std::string next_line = "\xC2\x85";  // U+0085, white space
  const std::string stray = "\x85";          // not UTF-8: reads as U+FFFD, no white space
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"43% 20%", "43%"},
      {" \t43%\n20%", "43%"},
      {"\xC2\xA0x\xE2\x80\x83y", "x"},  // no-break space, em space
      {"center", "center"},
      {"", std::nullopt},
      {" \xE3\x80\x80 ", std::nullopt},
      {next_line + "43%", "43%"},
      {"43%" + next_line + "20%", "43%"},
      {stray + "43%", stray + "43%"},
      {"43%" + stray + "20% x", "43%" + stray + "20%"},
      {"\xC0\xA0x", "\xC0\xA0x"},  // an overlong form of the space
  };
  for (const auto& [input, expected] : cases) {
    const std::optional<std::string_view> token = first_token(input);
    EXPECT_EQ(token ? std::optional<std::string>(*token) : std::nullopt, expected)
        << debug_quote(input);
  }
}

}  // namespace
}  // namespace vt
