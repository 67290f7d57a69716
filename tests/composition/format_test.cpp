/*
 * Checks the text helpers used by the composition step: millisecond rounding and number formatting
 * for timeline values, reading a horizontal fraction from an object-position string, taking a file
 * name from a slide path, and filling $NAME and ${NAME} placeholders from page variables. Each
 * test is a table of inputs with the exact expected output, and failures print the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "pipeline/composition/composition.h"
#include "pipeline/core/text.h"

namespace vt {
namespace {

TEST(FormatSeconds, RoundsToTheMillisecondAndDropsTrailingZeros) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {12, "12"},
      {12.5, "12.5"},
      {3.14159, "3.142"},
      {-0.35, "-0.35"},
      {0.0004, "0"},
      {-0.0004, "0"},
      {-0.0, "0"},
      {0, "0"},
      {0.0005, "0.001"},
      {-0.0005, "-0.001"},
      {1.9996, "2"},
      {204.2, "204.2"},
      {24.2 - 0.4, "23.8"},
      {4.2 + 0.1, "4.3"},
      {10.05, "10.05"},
      {-3, "-3"},
      {1234567.25, "1234567.25"},
      {0.1 + 0.2, "0.3"},
      {7.123456, "7.123"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_seconds(c.seconds), c.text) << c.seconds;
}

// Half-millisecond values round away from zero for both signs, while 1.0004 rounds down to exactly
// 1.0.
TEST(RoundMillis, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(round_millis(2.5e-3), 3e-3);
  EXPECT_EQ(round_millis(-2.5e-3), -3e-3);
  EXPECT_EQ(round_millis(4.2 + 20), 24.2);
  EXPECT_EQ(round_millis(1.0004), 1.0);
}

// The first white-space-separated token is read as a decimal number, with any trailing percent
// signs, and divided by 100, so "4 3%" reads 4 and gives 0.04. A number without a sign counts the
// same: "100" gives 1. An empty string, or a token that is not wholly such a number ("center",
// "43%px", "0x10%", "1e", "%"), gives 0.5.
TEST(ObjposX, TakesTheFirstTokenAsAPercentage) {
  const struct {
    const char* side_objpos;
    double fraction;
  } cases[] = {
      {"43% 20%", 0.43},
      {" 43% 20%", 0.43},
      {"43%% 20%", 0.43},
      {"50%", 0.5},
      {"center", 0.5},
      {"", 0.5},
      {"   ", 0.5},
      {"\t12.5%\n30%", 0.125},
      {"\u00a0"
       "70%\u2003"
       "10%",
       0.70},  // no-break space and em space are white space
      {"0%", 0},
      {"100", 1},
      {"-10% 0", -0.1},
      {"+25%", 0.25},
      {".5%", 0.005},
      {"5.%", 0.05},
      {"4e1%", 0.4},
      {"%", 0.5},
      {"43%px", 0.5},
      {"4 3%", 0.04},
      {"0x10%", 0.5},
      {"1e", 0.5},
      {"left 20%", 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(objpos_x(c.side_objpos), c.fraction) << '"' << c.side_objpos << '"';
  }
}

// White space is judged on decoded UTF-8. The two-byte U+0085 separates tokens, but a lone 0x85
// byte decodes to the replacement character, which is not white space. That byte therefore joins
// the token and spoils it.
TEST(ObjposX, AByteThatIsNotUtf8IsNoWhiteSpace) {
  const std::string next_line = "\xC2\x85";  // U+0085, white space
  const std::string stray = "\x85";          // reads as U+FFFD
  const std::pair<std::string, double> cases[] = {
      {next_line + "43% 20%", 0.43},
      {"43%" + next_line + "20%", 0.43},
      {stray + "43% 20%", 0.5},
      {"43%" + stray + "20%", 0.5},
  };
  for (const auto& [side_objpos, fraction] : cases) {
    EXPECT_DOUBLE_EQ(objpos_x(side_objpos), fraction) << debug_quote(side_objpos);
  }
}

// Infinity and NaN spellings are accepted. Values beyond the double range overflow to infinity or
// underflow to zero rather than falling back to 0.5.
TEST(ObjposX, ReadsInfinitiesAndOutOfRangeValues) {
  EXPECT_EQ(objpos_x("inf%"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(objpos_x("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(objpos_x("NaN")));
  EXPECT_EQ(objpos_x("1e400%"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(objpos_x("1e-400%"), 0.0);
}

TEST(FileNamePart, TakesTheLastComponentWithEitherSeparator) {
  const struct {
    const char* png;
    const char* name;
  } cases[] = {
      {"work/slides/slide-001.png", "slide-001.png"},
      {"work\\slides\\slide-002.png", "slide-002.png"},
      {"work/slides\\mixed.png", "mixed.png"},
      {"plain.png", "plain.png"},
      {"work/slides/", "slides"},
      {"work/slides/.", "slides"},
      {"./a.png", "a.png"},
      {"work/..", "work/.."},
      {"/", "/"},
      {"", ""},
      {".", "."},
      {"work/slides/with space.png", "with space.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_part(c.png), c.name) << c.png;
}

// Bare names match with no word boundary, so "$ACCENTS" becomes the ACCENT value plus "S". "$$" is
// not an escape, and unknown names stay as written.
TEST(SubstituteVariables, ReplacesLongerNamesFirstAndBracedFormsBeforeBareOnes) {
  const std::vector<PageVariable> vars = {
      {"ACCENT", "#111111"}, {"ACCENT_TEXT", "#222222"}, {"SIDE_Y", "180"}, {"SIDE_Y_TAB", "150"}};
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"$ACCENT $ACCENT_TEXT", "#111111 #222222"},
      {"${SIDE_Y}px ${SIDE_Y_TAB}px", "180px 150px"},
      {"$SIDE_Y_TAB $SIDE_Y", "150 180"},
      {"$ACCENTS", "#111111S"},
      {"${ACCENT}_TEXT", "#111111_TEXT"},
      {"$$ACCENT", "$#111111"},
      {"${UNKNOWN} $UNKNOWN", "${UNKNOWN} $UNKNOWN"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_variables(c.text, vars), c.expected) << c.text;
}

TEST(SubstituteVariables, InsertedTextTakesPartInLaterReplacements) {
  // HEADER (6 letters) goes in before INK and FPS (3) have their turns, so the placeholders
  // that its value and then INK's value bring along are filled too.
  const std::vector<PageVariable> vars = {
      {"HEADER", "costs $INK"}, {"INK", "#000 $FPS"}, {"FPS", "24"}};
  EXPECT_EQ(substitute_variables("<$HEADER>", vars), "<costs #000 24>");
  // In bare form, the inserted "${FPS}" is never matched because the braced pass has already run.
  // In braced form, LONGNAME is longer and is replaced before FPS, so the "${FPS}" it brings in is
  // then filled.
  const std::vector<PageVariable> late = {{"FPS", "24"}, {"LONGNAME", "x ${FPS} y"}};
  EXPECT_EQ(substitute_variables("$LONGNAME", late), "x ${FPS} y")
      << "braced forms are all replaced before any bare form";
  EXPECT_EQ(substitute_variables("${LONGNAME}", late), "x 24 y");
}

}  // namespace
}  // namespace vt
