// Pretty and compact output byte for byte, and the number and string forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/json/json.h"

namespace vt::json {
namespace {

TEST(NumberText, ShortestRoundTripForms) {
  struct Case {
    double value;
    std::string text;
  };
  // Integral values keep ".0". Fixed notation is used up to 1e15, and exponent form from 1e16. On
  // the small side, 0.000015 stays fixed while 1e-6 switches to exponent form. NaN and both
  // infinities become null, since JSON has no text for them.
  const Case cases[] = {
      {12.0, "12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-3.25, "-3.25"},
      {588.0999999999999, "588.0999999999999"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {2.5e20, "2.5e20"},
      {0.0001, "0.0001"},
      {0.000015, "0.000015"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(NumberText, ReadsBackAsTheSameDouble) {
  // 9007199254740993 is 2^53 + 1, which rounds to 2^53 as a double. The check is that the written
  // text reads back as that same double, not as the literal's digits.
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 1e300, 4.35e-200, 123.456e5, 9007199254740993.0};
  for (double value : values) {
    auto back = parse(number_text(value));
    ASSERT_TRUE(back.ok()) << number_text(value);
    EXPECT_EQ(back->get<double>(), value) << number_text(value);
  }
}

TEST(Quote, EscapesOnlyQuoteBackslashAndControlCharacters) {
  EXPECT_EQ(quote("plain"), "\"plain\"");
  EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quote("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  EXPECT_EQ(quote(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
  EXPECT_EQ(quote("\x7f/é€😀"), "\"\x7f/é€😀\"");
  EXPECT_EQ(quote("C:\\p\\work"), R"("C:\\p\\work")");
}

// A stray 0xff byte, and a lead byte cut off at the end of the string, each become U+FFFD, written
// as EF BF BD.
TEST(Quote, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(quote("a\xff"
                  "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(quote("\xc3"), "\"\xEF\xBF\xBD\"");
}

// The ordered value keeps insertion order. Nesting is indented two spaces per level, empty
// containers stay on one line as [] and {}, and no newline follows the closing brace.
TEST(Pretty, LayoutOfNestedContainers) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["z"] = 1;
  value["a"] = nlohmann::ordered_json::array({1.5, "x", nullptr});
  value["empty_list"] = nlohmann::ordered_json::array();
  value["empty_map"] = nlohmann::ordered_json::object();
  value["nested"] = {{"k", true}};
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"z\": 1,\n"
            "  \"a\": [\n"
            "    1.5,\n"
            "    \"x\",\n"
            "    null\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"nested\": {\n"
            "    \"k\": true\n"
            "  }\n"
            "}");
}

TEST(Pretty, SortedValueAndScalars) {
  nlohmann::json value = {{"b", 12.0}, {"a", -7}};
  // The sorted value type puts "a" before "b" even though "b" was written first in the
  // initialiser.
  EXPECT_EQ(to_pretty(value), "{\n  \"a\": -7,\n  \"b\": 12.0\n}");
  EXPECT_EQ(to_pretty(nlohmann::json(nullptr)), "null");
  EXPECT_EQ(to_pretty(nlohmann::json::array()), "[]");
}

TEST(Compact, NoWhitespaceAnywhere) {
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  ordered["text"] = "é \"q\"";
  // NaN is stored and written as null in compact output too.
  ordered["n"] = std::nan("");
  ordered["list"] = {1, 2.0, false};
  EXPECT_EQ(to_compact(ordered), R"({"text":"é \"q\"","n":null,"list":[1,2.0,false]})");

  nlohmann::json sorted = {{"start", 1.0}, {"end", 2.5}, {"text", "x"}};
  EXPECT_EQ(to_compact(sorted), R"({"end":2.5,"start":1.0,"text":"x"})");
}

TEST(Compact, ParsedTextWritesBackUnchanged) {
  const std::string text = R"({"a":[1,-2,3.5,1e100,"\u0001\n"],"b":{"c":null,"d":true}})";
  auto value = parse(text);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(to_compact(*value), text);
}

}  // namespace
}  // namespace vt::json
