// The generic value read from text and its description in invalid-type messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "pipeline/json/json.h"

namespace vt::json {
namespace {

// Parses the text and records a test failure that names both the text and the parser's error when
// parsing fails. In that case it returns a null value so the caller's own check still has
// something to compare.
nlohmann::json parsed(const std::string& text) {
  auto result = parse(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().text());
  return result.ok() ? *result : nlohmann::json();
}

// Integers that fit in uint64_t parse as unsigned, and negative ones that fit in int64_t parse as
// signed. One past either limit (2^64, or -2^63 - 1) parses as a float. "-0" stays an integer
// rather than becoming a floating negative zero.
TEST(Parse, NumbersKeepTheirKind) {
  struct Case {
    std::string text;
    nlohmann::json::value_t kind;
  };
  const Case cases[] = {
      {"1", nlohmann::json::value_t::number_unsigned},
      {"18446744073709551615", nlohmann::json::value_t::number_unsigned},
      {"18446744073709551616", nlohmann::json::value_t::number_float},
      {"-1", nlohmann::json::value_t::number_integer},
      {"-0", nlohmann::json::value_t::number_integer},
      {"-9223372036854775808", nlohmann::json::value_t::number_integer},
      {"-9223372036854775809", nlohmann::json::value_t::number_float},
      {"1.0", nlohmann::json::value_t::number_float},
      {"1e2", nlohmann::json::value_t::number_float},
      {"0.5", nlohmann::json::value_t::number_float},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).type(), c.kind) << c.text;
}

TEST(Parse, NumberValues) {
  EXPECT_EQ(parsed("18446744073709551615").get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parsed("-9223372036854775808").get<int64_t>(), std::numeric_limits<int64_t>::min());
  // 2^64 is exactly representable as a double, so this comparison has no rounding slack.
  EXPECT_EQ(parsed("18446744073709551616").get<double>(), 18446744073709551616.0);
  EXPECT_EQ(parsed("0.1").get<double>(), 0.1);
  EXPECT_EQ(parsed("-12.5E+1").get<double>(), -125.0);
  EXPECT_EQ(parsed("588.0999999999999").get<double>(), 588.0999999999999);
  // The smallest normal double parses exactly.
  EXPECT_EQ(parsed("2.2250738585072014e-308").get<double>(), 2.2250738585072014e-308);
  // Too small to represent: zero, keeping the sign.
  EXPECT_EQ(parsed("1e-400").get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(parsed("-1e-400").get<double>()));
  // Exponents far beyond any double's range give zero instead of an error, whether the exponent is
  // huge and negative or the mantissa is zero.
  EXPECT_EQ(parsed("1e-99999999999").get<double>(), 0.0);
  EXPECT_EQ(parsed("0e99999999999").get<double>(), 0.0);
  // The 400 zeros before the 1 push the value below the smallest subnormal.
  EXPECT_EQ(parsed("0." + std::string(400, '0') + "1").get<double>(), 0.0);
  // A 301-digit integer is too large for uint64_t, so it becomes the float 1e300.
  EXPECT_EQ(parsed("1" + std::string(300, '0')).get<double>(), 1e300);
}

TEST(Parse, StringsAreDecoded) {
  EXPECT_EQ(parsed(R"("a\"b\\c\/d\b\f\n\r\t")").get<std::string>(), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(parsed(R"("\u00e9\u20AC\ud83d\ude00")").get<std::string>(), "é€😀");
  EXPECT_EQ(parsed("\"plain é\"").get<std::string>(), "plain é");
  EXPECT_EQ(parsed(R"("\u0000")").get<std::string>(), std::string(1, '\0'));
}

// The two "b" entries leave one key whose value is the later 2, and the default object type writes
// keys sorted.
TEST(Parse, ObjectsSortKeysAndALaterRepeatWins) {
  nlohmann::json value = parsed(R"({"b": 1, "a": [true, false, null], "b": 2})");
  EXPECT_EQ(to_compact(value), R"({"a":[true,false,null],"b":2})");
}

TEST(Parse, SurroundingWhitespace) {
  EXPECT_EQ(parsed(" \t\r\n{ \"a\" : [ 1 , 2 ] } \n").dump(), R"({"a":[1,2]})");
}

TEST(DescribeFound, EachKindOfValue) {
  struct Case {
    nlohmann::json value;
    std::string description;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-1, "integer `-1`"},
      {uint64_t{18446744073709551615u}, "integer `18446744073709551615`"},
      {1.5, "floating point `1.5`"},
      {12.0, "floating point `12.0`"},
      {-0.0, "floating point `-0.0`"},
      {1e21, "floating point `1000000000000000000000.0`"},
      {1e-7, "floating point `0.0000001`"},
      {std::nan(""), "floating point `NaN`"},
      {"x", "string \"x\""},
      {"a\"b\\c\n\t", R"(string "a\"b\\c\n\t")"},
      {std::string("\x01\x7f", 2), R"(string "\u{1}\u{7f}")"},
      {"é", "string \"é\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_found(c.value), c.description) << c.value;
}

// The insertion-ordered value type gives the same descriptions as the sorted one.
TEST(DescribeFound, OrderedValuesDescribeTheSame) {
  EXPECT_EQ(describe_found(nlohmann::ordered_json::object()), "map");
  EXPECT_EQ(describe_found(nlohmann::ordered_json(2.0)), "floating point `2.0`");
}

}  // namespace
}  // namespace vt::json
