// Reading the stored records: shapes that read, and the messages and positions of those that don't.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/records/records.h"

namespace vt {
namespace {

// The keys appear in the order of Mapping's fields. Numbers come in both integral and fractional
// forms, and nulls stand for absent optionals.
const char* const kMappingInFieldOrder = R"({
  "intro_seconds": 3.5,
  "opener_end": 12,
  "outro_start": 580.25,
  "video_duration": 600.0,
  "slides": [
    {"index": 1, "png": "work/slides/slide-01.png", "role": "title", "start": null},
    {"index": 2, "png": "work/slides/slide-02.png", "role": null, "start": 12}
  ],
  "text": {"header": "CS101 Intro", "module": null, "presenter": "Ada", "brand": "Uni",
           "opener_title": null, "opener_sub": null, "outro_line": "Thanks",
           "outro_accent": "for watching", "outro_sub": null}
})";

// The same mapping with the keys sorted at every level, as the sorted writer stores it.
const char* const kMappingSorted = R"({
  "intro_seconds": 3.5,
  "opener_end": 12,
  "outro_start": 580.25,
  "slides": [
    {"index": 1, "png": "work/slides/slide-01.png", "role": "title", "start": null},
    {"index": 2, "png": "work/slides/slide-02.png", "role": null, "start": 12}
  ],
  "text": {"brand": "Uni", "header": "CS101 Intro", "module": null, "opener_sub": null,
           "opener_title": null, "outro_accent": "for watching", "outro_line": "Thanks",
           "outro_sub": null, "presenter": "Ada"},
  "video_duration": 600.0
})";

// The value both texts must read to. Text fields not set here stay empty optionals, matching the
// nulls and the missing keys in the texts.
Mapping expected_mapping() {
  Mapping m;
  m.intro_seconds = 3.5;
  m.opener_end = 12.0;
  m.outro_start = 580.25;
  m.video_duration = 600.0;
  m.slides = {{1, "work/slides/slide-01.png", "title", std::nullopt},
              {2, "work/slides/slide-02.png", std::nullopt, 12.0}};
  m.text.header = "CS101 Intro";
  m.text.presenter = "Ada";
  m.text.brand = "Uni";
  m.text.outro_line = "Thanks";
  m.text.outro_accent = "for watching";
  return m;
}

// Returns the error text, or "(no error)", so a case that wrongly reads shows up as a message
// mismatch rather than a failed access.
std::string mapping_error(const std::string& text) {
  auto result = read_mapping(text);
  return result.ok() ? "(no error)" : result.error().text();
}

std::string transcript_error(const std::string& text) {
  auto result = read_transcript_file(text);
  return result.ok() ? "(no error)" : result.error().text();
}

TEST(ReadMapping, FieldOrderAndSortedKeysReadTheSame) {
  for (const char* text : {kMappingInFieldOrder, kMappingSorted}) {
    auto mapping = read_mapping(text);
    ASSERT_TRUE(mapping.ok()) << mapping.error().text();
    EXPECT_EQ(*mapping, expected_mapping());
  }
}

// An integer such as 12 is accepted where a double is expected, both for a slide's start and for
// opener_end.
TEST(ReadMapping, IntegralStartReadsAsNumber) {
  auto mapping = read_mapping(kMappingInFieldOrder);
  ASSERT_TRUE(mapping.ok());
  ASSERT_TRUE(mapping->slides[1].start.has_value());
  EXPECT_EQ(*mapping->slides[1].start, 12.0);
  EXPECT_EQ(mapping->opener_end, 12.0);
}

TEST(ReadMapping, AbsentTextAndAbsentOptionalsAreNone) {
  // text, role and start are all absent here. A missing text object and missing optionals read as
  // none, and index 4294967295, the largest u32, still reads.
  auto mapping =
      read_mapping(R"({"intro_seconds":0,"opener_end":1,"outro_start":2,"video_duration":3,)"
                   R"("slides":[{"index":4294967295,"png":"p"}]})");
  ASSERT_TRUE(mapping.ok()) << mapping.error().text();
  EXPECT_EQ(mapping->text, TextOverrides{});
  ASSERT_EQ(mapping->slides.size(), 1u);
  EXPECT_EQ(mapping->slides[0].index, 4294967295u);
  EXPECT_FALSE(mapping->slides[0].role.has_value());
  EXPECT_FALSE(mapping->slides[0].start.has_value());
}

TEST(ReadMapping, UnknownKeysAreSkippedWhateverTheyHold) {
  // 2000 nested brackets under an unknown key are skipped without error. "Outro_start" differs
  // from outro_start in case, so it is an unknown key and not a duplicate.
  std::string deep = std::string(2000, '[') + std::string(2000, ']');
  auto mapping = read_mapping(
      R"({"extra":{"a":[1,{"b":null}],"c":"\ud800 is not decoded"},"intro_seconds":0,)"
      R"("opener_end":1,"Outro_start":"case differs","outro_start":2,"video_duration":3,)"
      R"("deep":)" +
      deep +
      R"(,"slides":[{"index":1,"png":"p","note":[true]}],)"
      R"("text":{"header":"h","unknown":5}})");
  ASSERT_TRUE(mapping.ok()) << mapping.error().text();
  EXPECT_EQ(mapping->outro_start, 2.0);
  EXPECT_EQ(mapping->text.header, "h");
}

TEST(ReadMapping, ArrayFormReadsInFieldOrder) {
  // A top-level array is read by position in field order: the four numbers, then the slides, each
  // slide itself an array of index, png, role and start. The text is left out and reads as empty.
  auto mapping = read_mapping(R"([1, 2, 3, 4, [[7, "p", null, 1.5]]])");
  ASSERT_TRUE(mapping.ok()) << mapping.error().text();
  EXPECT_EQ(mapping->video_duration, 4.0);
  ASSERT_EQ(mapping->slides.size(), 1u);
  EXPECT_EQ(mapping->slides[0].index, 7u);
  EXPECT_EQ(mapping->slides[0].start, 1.5);
  EXPECT_EQ(mapping->text, TextOverrides{});
}

struct ErrorCase {
  std::string text;
  std::string message;
};

class MappingErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MappingErrors, MessageAndPosition) {
  EXPECT_EQ(mapping_error(GetParam().text), GetParam().message) << GetParam().text;
}

// kHead holds the four numeric fields and ends in a comma at column 69. Each case adds its own
// slides and text, and the columns below count from 1 at its opening brace.
const std::string kHead =
    R"({"intro_seconds":0,"opener_end":1,"outro_start":2,"video_duration":3,)";

INSTANTIATE_TEST_SUITE_P(
    Fields, MappingErrors,
    ::testing::Values(ErrorCase{"{}", "missing field `intro_seconds` at line 1 column 2"},
                      ErrorCase{"{\n}", "missing field `intro_seconds` at line 2 column 1"},
                      ErrorCase{R"({"slides":[],"opener_end":1})",
                                "missing field `intro_seconds` at line 1 column 28"},
                      ErrorCase{kHead.substr(0, kHead.size() - 1) + "}",
                                "missing field `slides` at line 1 column 69"},
                      ErrorCase{kHead + R"("slides":[{"png":"p"}]})",
                                "missing field `index` at line 1 column 90"},
                      ErrorCase{R"({"intro_seconds":1,"intro_seconds":2})",
                                "duplicate field `intro_seconds` at line 1 column 34"},
                      ErrorCase{
                          kHead + R"("slides":[{"index":1,"png":"p","role":null,"role":"title"}]})",
                          "duplicate field `role` at line 1 column 118"},
                      ErrorCase{kHead + R"("slides":[],"text":{},"text":{}})",
                                "duplicate field `text` at line 1 column 97"}));

// A scalar of the wrong type is reported at its last character, such as column 22 for true after
// "intro_seconds": and column 92 for the null given as text. For a sequence or a map, the column
// is the one before the opening bracket, e.g. column 78 for the colon before slides' brace.
INSTANTIATE_TEST_SUITE_P(
    Types, MappingErrors,
    ::testing::Values(
        ErrorCase{"5", "invalid type: integer `5`, expected struct Mapping at line 1 column 1"},
        ErrorCase{"\"hello\"",
                  "invalid type: string \"hello\", expected struct Mapping at line 1 column 7"},
        ErrorCase{"null", "invalid type: null, expected struct Mapping at line 1 column 4"},
        ErrorCase{R"({"intro_seconds": true})",
                  "invalid type: boolean `true`, expected f64 at line 1 column 22"},
        ErrorCase{R"({"intro_seconds": [1]})",
                  "invalid type: sequence, expected f64 at line 1 column 18"},
        ErrorCase{R"({"intro_seconds":"1"})",
                  "invalid type: string \"1\", expected f64 at line 1 column 20"},
        ErrorCase{kHead.substr(0, kHead.size() - 2) + "null,\"slides\":[]}",
                  "invalid type: null, expected f64 at line 1 column 71"},
        ErrorCase{kHead + R"("slides":{}})",
                  "invalid type: map, expected a sequence at line 1 column 78"},
        ErrorCase{kHead + R"("slides":[],"text":null})",
                  "invalid type: null, expected struct TextOverrides at line 1 column 92"},
        ErrorCase{kHead + R"("slides":[],"text":{"header":5}})",
                  "invalid type: integer `5`, expected a string at line 1 column 99"},
        ErrorCase{kHead + R"("slides":[7]})",
                  "invalid type: integer `7`, expected struct SlideEntry at line 1 column 80"}));

// index must be a whole number within u32 range. -1 and 4294967296 are refused as values out of
// range, while 1.0 is refused as a floating point type even though it is integral. Each is
// reported at the number's last character, e.g. column 90 for -1 in columns 89 and 90.
INSTANTIATE_TEST_SUITE_P(
    Index, MappingErrors,
    ::testing::Values(
        ErrorCase{kHead + R"("slides":[{"index":-1,"png":"p"}]})",
                  "invalid value: integer `-1`, expected u32 at line 1 column 90"},
        ErrorCase{kHead + R"("slides":[{"index":1.5,"png":"p"}]})",
                  "invalid type: floating point `1.5`, expected u32 at line 1 column 91"},
        ErrorCase{kHead + R"("slides":[{"index":1.0,"png":"p"}]})",
                  "invalid type: floating point `1.0`, expected u32 at line 1 column 91"},
        ErrorCase{kHead + R"("slides":[{"index":4294967296,"png":"p"}]})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 98"},
        ErrorCase{kHead + R"("slides":[{"index":"1","png":"p"}]})",
                  "invalid type: string \"1\", expected u32 at line 1 column 91"},
        ErrorCase{kHead + R"("slides":[{"index":null,"png":"p"}]})",
                  "invalid type: null, expected u32 at line 1 column 92"}));

// Empty input reports column 0, since no character was read, and bytes before the opening brace
// are not skipped. In the last case the slides array opens at column 212. Its first element is
// read as a slide in array form, whose index meets the third bracket, so the u32 error at column
// 213 comes before the missing intro_seconds.
INSTANTIATE_TEST_SUITE_P(
    Text, MappingErrors,
    ::testing::Values(
        ErrorCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{kHead + R"("slides":[]} x)", "trailing characters at line 1 column 83"},
        ErrorCase{kHead + R"("slides":[],})", "trailing comma at line 1 column 82"},
        ErrorCase{kHead + "\"slides\":[{\"index\":1,\"png\":\"\xff\"}]}",
                  "invalid unicode code point at line 1 column 99"},
        ErrorCase{"[1,2,3]",
                  "invalid length 3, expected struct Mapping with 6 elements at line 1 column 7"},
        ErrorCase{"[1,2,3,4,[],{},5]", "trailing characters at line 1 column 16"},
        ErrorCase{"[1,2,3,4,[],{},", "trailing characters at line 1 column 15"},
        ErrorCase{"[1,2,3,4,[],{},]", "trailing comma at line 1 column 16"},
        ErrorCase{"{" + std::string(200, ' ') + "\"slides\": " + std::string(300, '[') + "]",
                  "invalid type: sequence, expected u32 at line 1 column 213"}));

// A skipped value is only checked for its structure: its own messages differ from those of a
// value that is read (no trailing-comma message, no UTF-8 or surrogate check, no nesting limit).
TEST(ReadPalette, FailuresInsideSkippedValues) {
  // Each fault sits inside the unknown key x. In the last case the surrogate escape and the byte
  // in y pass the skim, so the first failure is slide_bg missing at the closing brace, column 23.
  const ErrorCase cases[] = {
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a":1 "b":2}})", "expected `,` or `}` at line 1 column 13"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
      {R"({"x":1.)", "invalid number at line 1 column 7"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":-)", "invalid number at line 1 column 6"},
      {R"({"x":1e)", "invalid number at line 1 column 7"},
      {R"({"x":1e+)", "invalid number at line 1 column 8"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {"{\"x\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"x\":\"\\ud800\", \"y\":\"\xff\"}", "missing field `slide_bg` at line 1 column 23"},
  };
  for (const ErrorCase& c : cases) {
    auto palette = read_palette(c.text);
    ASSERT_FALSE(palette.ok()) << c.text;
    EXPECT_EQ(palette.error().text(), c.message) << c.text;
  }
}

TEST(ReadPalette, AnyWordsRead) {
  // Colours are kept as plain strings, so "sepia" is not checked as a colour, and the unknown key
  // extra is skipped.
  auto palette = read_palette(
      R"({"grey":"#888888","slide_bg":"sepia","accent":"#112233","chrome_bg":"#000000",)"
      R"("ink":"#ffffff","accent_text":"#fefefe","extra":[1]})");
  ASSERT_TRUE(palette.ok()) << palette.error().text();
  EXPECT_EQ(palette->slide_bg, "sepia");
  EXPECT_EQ(palette->grey, "#888888");
  EXPECT_EQ(palette->accent_text, "#fefefe");
}

TEST(ReadPalette, MissingFieldsInFieldOrder) {
  // ink and slide_bg are present, so the first absent field in field order, accent, is the one
  // named.
  auto palette = read_palette(R"({"ink":"#000000","slide_bg":"light"})");
  ASSERT_FALSE(palette.ok());
  EXPECT_EQ(palette.error().text(), "missing field `accent` at line 1 column 36");
  // slide_bg comes first, so its type error is reported before any missing field.
  auto number = read_palette(R"({"slide_bg":1})");
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().text(),
            "invalid type: integer `1`, expected a string at line 1 column 13");
}

TEST(ReadTranscript, ExtraKeysAtEveryLevelAreSkipped) {
  auto transcript = read_transcript_file(
      R"({"language":"en","segments":[{"id":0,"start":0,"end":1.5,"text":" Hello",)"
      R"("words":[{"word":"Hello","start":0.0,"end":1.5,"probability":0.9}]},)"
      R"({"start":1.5,"end":3,"text":"wörld \u00e9"}],"duration":3.0})");
  ASSERT_TRUE(transcript.ok()) << transcript.error().text();
  ASSERT_EQ(transcript->segments.size(), 2u);
  EXPECT_EQ(transcript->segments[0], (TranscriptSegment{0.0, 1.5, " Hello"}));
  EXPECT_EQ(transcript->segments[1], (TranscriptSegment{1.5, 3.0, "wörld é"}));
}

TEST(ReadTranscript, EmptySegmentsReadAsEmptyTranscript) {
  auto transcript = read_transcript_file(R"({"segments":[]})");
  ASSERT_TRUE(transcript.ok());
  EXPECT_TRUE(transcript->segments.empty());
}

TEST(ReadTranscript, Failures) {
  const ErrorCase cases[] = {
      {R"({"segments":[{"start":0,"end":1}]})", "missing field `text` at line 1 column 32"},
      {"{\n  \"segments\": [\n    {\"start\": 0, \"end\": 1}\n  ]\n}",
       "missing field `text` at line 3 column 26"},
      {"{}", "missing field `segments` at line 1 column 2"},
      {R"({"segments":null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"segments":[{"start":0,"end":1,"text":null}]})",
       "invalid type: null, expected a string at line 1 column 43"},
      {R"({"segments":[{"start":0,"end":1,"text":"a"}])",
       "EOF while parsing an object at line 1 column 44"},
      {R"({"segments":[{"start":0,"end":1,"text":"a"},]})", "trailing comma at line 1 column 45"},
      {R"({"segments":[{"start":0,"end":1,"text":"a"} {}]})",
       "expected `,` or `]` at line 1 column 45"},
      {"[]", "invalid length 0, expected struct TranscriptFile with 1 element at line 1 column 2"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(transcript_error(c.text), c.message) << c.text;
}

TEST(DefaultLayout, FixedPlacement) {
  // The fixed numbers are pinned here so that any change to default_layout shows up in this test.
  Layout layout = default_layout();
  EXPECT_EQ(layout.side_objpos, "43% 20%");
  EXPECT_EQ(layout.side_w, 480);
  EXPECT_EQ(layout.panel_h, 720);
  EXPECT_EQ(layout.side_x, 55);
  EXPECT_EQ(layout.panel_y, 180);
  EXPECT_EQ(layout.gap, 50);
  EXPECT_EQ(layout.open_x, 240);
  EXPECT_EQ(layout.open_y, 135);
  EXPECT_EQ(layout.open_w, 1440);
  EXPECT_EQ(layout.open_h, 810);
  EXPECT_EQ(layout.fps, 24u);
}

}  // namespace
}  // namespace vt
