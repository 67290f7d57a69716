// Syntax messages and their positions, read as a generic value.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/json/json.h"

namespace vt::json {
namespace {

struct SyntaxCase {
  std::string text;
  std::string message;
};

std::string parse_error(const std::string& text) {
  auto result = parse(text);
  if (result.ok()) return "(no error)";
  return result.error().text();
}

class SyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, MessageAndPosition) {
  EXPECT_EQ(parse_error(GetParam().text), GetParam().message) << "input: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    EndOfInput, SyntaxErrors,
    ::testing::Values(SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
                      SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"\n\n", "EOF while parsing a value at line 3 column 0"},
                      SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
                      SyntaxCase{"[1", "EOF while parsing a list at line 1 column 2"},
                      SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
                      SyntaxCase{"{ ", "EOF while parsing an object at line 1 column 2"},
                      SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
                      SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
                      SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                      SyntaxCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
                      SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
                      SyntaxCase{"\"a\\", "EOF while parsing a string at line 1 column 3"},
                      SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
                      SyntaxCase{"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
                      SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
                      SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
                      SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
                      SyntaxCase{"1e+", "EOF while parsing a value at line 1 column 3"}));

INSTANTIATE_TEST_SUITE_P(
    Structure, SyntaxErrors,
    ::testing::Values(SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                      SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                      SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
                      SyntaxCase{"nulx", "expected ident at line 1 column 4"},
                      SyntaxCase{"[trux]", "expected ident at line 1 column 5"},
                      SyntaxCase{"x", "expected value at line 1 column 1"},
                      SyntaxCase{"[,1]", "expected value at line 1 column 2"},
                      SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
                      SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
                      SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
                      SyntaxCase{"[1,\n2,\n]", "trailing comma at line 3 column 1"},
                      SyntaxCase{"{}a", "trailing characters at line 1 column 3"},
                      SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
                      SyntaxCase{"{\n\"a\":\n  nul}", "expected ident at line 3 column 6"}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, SyntaxErrors,
    ::testing::Values(SyntaxCase{"01", "invalid number at line 1 column 2"},
                      SyntaxCase{"-x", "invalid number at line 1 column 2"},
                      SyntaxCase{"1.x", "invalid number at line 1 column 3"},
                      SyntaxCase{"1ex", "invalid number at line 1 column 3"},
                      SyntaxCase{"[1.]", "invalid number at line 1 column 4"},
                      SyntaxCase{"1e400", "number out of range at line 1 column 5"},
                      SyntaxCase{"[-1.5e309]", "number out of range at line 1 column 9"},
                      SyntaxCase{"1e99999999999", "number out of range at line 1 column 12"},
                      SyntaxCase{"1" + std::string(400, '0'),
                                 "number out of range at line 1 column 401"},
                      SyntaxCase{"-1" + std::string(309, '0') + ".5",
                                 "number out of range at line 1 column 313"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, SyntaxErrors,
    ::testing::Values(
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"",
                   "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        SyntaxCase{"\"a\x01\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 3"},
        SyntaxCase{"\"a\nb\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
                   "column 0"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"{\"\xc3\x28\":1}", "invalid unicode code point at line 1 column 5"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"}));

INSTANTIATE_TEST_SUITE_P(
    Whitespace, SyntaxErrors,
    ::testing::Values(SyntaxCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
                      SyntaxCase{"\xC2\xA0"
                                 "1",
                                 "expected value at line 1 column 1"},
                      SyntaxCase{"\v1", "expected value at line 1 column 1"},
                      SyntaxCase{"\f1", "expected value at line 1 column 1"},
                      SyntaxCase{"{}\xEF\xBB\xBF", "trailing characters at line 1 column 3"}));

TEST(Nesting, ArraysUpToTheLimitReadAndOneMoreFails) {
  std::string within = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(within).ok()) << parse_error(within);

  EXPECT_EQ(parse_error(std::string(127, '[')), "EOF while parsing a list at line 1 column 127");

  std::string beyond = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(beyond), "recursion limit exceeded at line 1 column 128");
}

TEST(Nesting, ObjectsCountTowardsTheSameLimit) {
  std::string open;
  std::string close;
  for (int i = 0; i < 128; ++i) {
    open += "{\"a\":";
    close += "}";
  }
  EXPECT_EQ(parse_error(open + "0" + close), "recursion limit exceeded at line 1 column 636");
}

TEST(Nesting, VeryDeepInputFailsWithoutExhaustingTheStack) {
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace vt::json
