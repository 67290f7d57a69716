// Writing the stored records byte for byte, and reading back what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/records/records.h"

namespace vt {
namespace {

// 588.0999999999999 needs every digit written to read back equal. The header carries quotes, a
// backslash and non-ASCII letters, and outro_line carries a newline, so string escaping is
// exercised.
Mapping small_mapping() {
  Mapping m;
  m.intro_seconds = 3.0;
  m.opener_end = 12.5;
  m.outro_start = 588.0999999999999;
  m.video_duration = 600.0;
  m.slides = {{1, "work/slides/slide-01.png", "title", std::nullopt},
              {2, "work/slides/slide-02.png", std::nullopt, 12.0}};
  m.text.header = "Kurs \"Ü1\" \\ Einführung";
  m.text.outro_line = "Line\nbreak";
  return m;
}

TEST(MappingToJson, PrettyInFieldOrderWithEveryOptionalWritten) {
  // Integral doubles keep a ".0", while index is written as an integer. Non-ASCII letters are
  // written as they are, and absent optionals appear as null rather than being left out.
  EXPECT_EQ(mapping_to_json(small_mapping()),
            "{\n"
            "  \"intro_seconds\": 3.0,\n"
            "  \"opener_end\": 12.5,\n"
            "  \"outro_start\": 588.0999999999999,\n"
            "  \"video_duration\": 600.0,\n"
            "  \"slides\": [\n"
            "    {\n"
            "      \"index\": 1,\n"
            "      \"png\": \"work/slides/slide-01.png\",\n"
            "      \"role\": \"title\",\n"
            "      \"start\": null\n"
            "    },\n"
            "    {\n"
            "      \"index\": 2,\n"
            "      \"png\": \"work/slides/slide-02.png\",\n"
            "      \"role\": null,\n"
            "      \"start\": 12.0\n"
            "    }\n"
            "  ],\n"
            "  \"text\": {\n"
            "    \"header\": \"Kurs \\\"Ü1\\\" \\\\ Einführung\",\n"
            "    \"module\": null,\n"
            "    \"presenter\": null,\n"
            "    \"brand\": null,\n"
            "    \"opener_title\": null,\n"
            "    \"opener_sub\": null,\n"
            "    \"outro_line\": \"Line\\nbreak\",\n"
            "    \"outro_accent\": null,\n"
            "    \"outro_sub\": null\n"
            "  }\n"
            "}");
}

TEST(MappingToJson, EmptySlidesAndNonFiniteNumbers) {
  Mapping m;
  // JSON has no NaN or infinity, so both are written as null. A default Mapping also shows empty
  // slides written as "[]".
  m.video_duration = std::numeric_limits<double>::quiet_NaN();
  m.outro_start = std::numeric_limits<double>::infinity();
  std::string text = mapping_to_json(m);
  EXPECT_NE(text.find("\"outro_start\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"video_duration\": null,\n  \"slides\": [],\n"), std::string::npos) << text;
  // The text ends at the final brace, with no newline after it.
  EXPECT_NE(text.back(), '\n');
}

TEST(MappingToJson, ReadsBackEqual) {
  Mapping m = small_mapping();
  // An empty string must come back as an empty string rather than as none, and a character outside
  // the basic plane must survive both writing and reading.
  m.text.module = "";
  m.text.brand = "Université 😀";
  auto back = read_mapping(mapping_to_json(m));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, m);
}

TEST(MappingToJson, MappingReadWithoutTextGainsNineNulls) {
  // The absent text reads as nine unset fields, and writing spells out every one of them, here as
  // null.
  auto m = read_mapping(
      R"({"intro_seconds":1,"opener_end":2,"outro_start":3,"video_duration":4,"slides":[]})");
  ASSERT_TRUE(m.ok());
  std::string text = mapping_to_json(*m);
  EXPECT_NE(text.find("  \"text\": {\n    \"header\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    \"outro_sub\": null\n  }\n}"), std::string::npos) << text;
}

TEST(PaletteToJson, PrettyInFieldOrder) {
  // Aggregate order follows the fields slide_bg, accent, chrome_bg, ink, accent_text and grey, as
  // the written keys show.
  Palette p{"dark", "#1a2b3c", "#000000", "#ffffff", "#fefefe", "#808080"};
  EXPECT_EQ(palette_to_json(p),
            "{\n"
            "  \"slide_bg\": \"dark\",\n"
            "  \"accent\": \"#1a2b3c\",\n"
            "  \"chrome_bg\": \"#000000\",\n"
            "  \"ink\": \"#ffffff\",\n"
            "  \"accent_text\": \"#fefefe\",\n"
            "  \"grey\": \"#808080\"\n"
            "}");
  auto back = read_palette(palette_to_json(p));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, p);
}

TEST(TranscriptToJson, CompactWithSortedSegmentKeys) {
  TranscriptFile t;
  // Segments are built in the order start, end, text, but written with keys sorted to end, start,
  // text and no whitespace. The tab is escaped as \t, while ï is written as it is.
  t.segments = {{0.0, 2.5, " Hello \"world\""}, {2.5, 4.0, "naïve\ttab"}};
  EXPECT_EQ(transcript_to_json(t),
            R"({"segments":[{"end":2.5,"start":0.0,"text":" Hello \"world\""},)"
            R"({"end":4.0,"start":2.5,"text":"naïve\ttab"}]})");
  auto back = read_transcript_file(transcript_to_json(t));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, t);
}

TEST(TranscriptToJson, EmptyTranscript) {
  // An empty transcript still writes the segments key, with an empty array.
  EXPECT_EQ(transcript_to_json(TranscriptFile{}), R"({"segments":[]})");
}

}  // namespace
}  // namespace vt
