/*
 * Checks the step that writes the composition folder: an HTML page whose clip elements, style
 * rules and animation timeline come from the mapping, palette, layout and settings, plus a
 * geometry.json with the section marks and side box. composition_page returns only the page text.
 * build_composition creates the folder, writes index.html and then geometry.json, and returns the
 * page path with the geometry. Tests look for exact page fragments, compare whole files with
 * golden copies, and check which files remain after mapping or file-system failures.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "pipeline/composition/composition.h"
#include "platform/platform.h"
#include "tests/composition/fixtures.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace vt {
namespace {

using test::TempDir;

// Passed explicitly by most tests so the page's script address is fixed and not read from the
// environment.
const CompositionSettings kLocalGsap{"http://127.0.0.1:8000/gsap.min.js"};

// The mapping of the golden page: title by index 1, content given out of order, texts partly set.
Mapping golden_mapping() {
  // Marks follow from these values: intro 4, side section from 4 + 6 = 10 to 4 + 16 = 20, and
  // total 4 + 21.25 = 25.25.
  Mapping m;
  m.intro_seconds = 4;
  m.opener_end = 6;
  m.outro_start = 16;
  m.video_duration = 21.25;
  m.slides = {test::slide(1, std::nullopt), test::slide(2, 11), test::slide(3, 6)};
  // The header mixes a non-ASCII dot with an ampersand. Brand and opener subtitle are set to empty
  // strings, which differs from leaving them unset.
  m.text.header = "CS 101 · R&D";
  m.text.module = "WEEK 3";
  m.text.presenter = "Dr. Ada Byron";
  m.text.brand = "";
  m.text.opener_sub = "";
  m.text.outro_accent = "Well done.";
  return m;
}

TEST(BuildComposition, WritesTheGoldenPageAndGeometry) {
  TempDir dir;
  const fs::path hf = dir.path() / "project" / "hf";
  auto out =
      build_composition(golden_mapping(), test::sample_palette(), hf, default_layout(), kLocalGsap);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->index_html, hf / "index.html");
  // Both files must match the golden copies byte for byte, so any change to spacing, order or
  // number format also needs new golden files.
  const fs::path golden = VT_COMPOSITION_GOLDEN_DIR;
  EXPECT_EQ(test::read_all(hf / "index.html"), test::read_all(golden / "index.html"));
  EXPECT_EQ(test::read_all(hf / "geometry.json"), test::read_all(golden / "geometry.json"));
  // The first four fields are the marks worked out for golden_mapping; the side box depends only
  // on the layout.
  const Geometry expected{4, 10, 20, 25.25, SideBox{55, 180, 480, 720, 0.43}};
  EXPECT_EQ(out->geometry, expected);
}

TEST(BuildComposition, PageOfTheWorkedExample) {
  auto page = composition_page(test::lecture_mapping(), test::sample_palette(), default_layout(),
                               kLocalGsap);
  ASSERT_TRUE(page.ok());
  // Root duration is the total, 234.2, and the title slide lasts the intro, 4.2. The opener starts
  // at 4.2 and lasts opener_end, 20. The outro starts at side_end 204.2 and lasts 230 − 200 = 30.
  // The side chrome starts at 24.2 and lasts 204.2 − 24.2 = 180. The clip images sit on
  // consecutive lines, indented six spaces, between the title image and the opener video.
  const struct {
    const char* what;
    const char* text;
  } expected[] = {
      {"root",
       R"(<div id="root" data-composition-id="main" data-start="0" data-duration="234.2" data-width="1920" data-height="1080" data-fps="24">)"},
      {"title slide",
       R"(<img id="intro-slide" class="clip fullslide" src="assets/slide-001.png" data-start="0" data-duration="4.2" data-track-index="1" alt="">)"},
      {"slides, one per line",
       "alt=\"\">\n"
       R"(      <img id="s0" class="clip sideslide" src="assets/slide-002.png" data-start="14.2" data-duration="60.4" data-track-index="2" alt="">)"
       "\n"
       R"(      <img id="s1" class="clip sideslide" src="assets/slide-003.png" data-start="74.2" data-duration="60.4" data-track-index="3" alt="">)"
       "\n"
       R"(      <img id="s2" class="clip sideslide" src="assets/slide-004.png" data-start="134.2" data-duration="70" data-track-index="2" alt="">)"
       "\n"
       R"(      <video id="th-open")"},
      {"opener",
       R"(data-start="4.2" data-duration="20" data-media-start="0" data-track-index="4")"},
      {"outro",
       R"(data-start="204.2" data-duration="30" data-media-start="0" data-track-index="8")"},
      {"side chrome",
       R"(<div id="chrome-side" class="clip" data-start="24.2" data-duration="180" data-track-index="7">)"},
      {"timeline head",
       "<script>\n      window.__timelines = window.__timelines || {};\n"
       "      const tl = gsap.timeline({ paused: true });\n      tl.to(\"#glow\""},
      {"timeline tail",
       "ease:\"sine.inOut\"},204.8);\n      window.__timelines[\"main\"] = tl;\n    </script>"},
  };
  for (const auto& e : expected) {
    EXPECT_NE(page->find(e.text), std::string::npos) << e.what << "\n" << *page;
  }
  // No "$" may remain, so every placeholder in the page template needs a variable.
  EXPECT_EQ(page->find('$'), std::string::npos) << "every placeholder is filled";
}

TEST(BuildComposition, TextsFallBackOnlyWhenNotSetAndGoInUnescaped) {
  using Set = std::function<void(TextOverrides&)>;
  const struct {
    const char* name;
    Set set;
    const char* expected;
  } cases[] = {
      {"header unset", [](TextOverrides&) {}, R"(<span class="tick"></span>Lecture</div>)"},
      {"header empty", [](TextOverrides& t) { t.header = ""; },
       R"(<span class="tick"></span></div>)"},
      {"header R&D", [](TextOverrides& t) { t.header = "R&D <b>"; },
       R"(<span class="tick"></span>R&D <b></div>)"},
      {"module unset", [](TextOverrides&) {}, R"(<div class="label-tr mono"></div>)"},
      {"presenter", [](TextOverrides& t) { t.presenter = "Ada"; },
       R"(<div class="label-bl">Ada</div>)"},
      {"brand", [](TextOverrides& t) { t.brand = "UNI"; },
       R"(<div class="label-br mono">UNI</div>)"},
      {"opener title unset", [](TextOverrides&) {}, R"(<div class="nm">Introduction</div>)"},
      {"opener title empty", [](TextOverrides& t) { t.opener_title = ""; },
       R"(<div class="nm"></div>)"},
      {"opener sub", [](TextOverrides& t) { t.opener_sub = "Week 1"; },
       R"(<div class="rl mono">Week 1</div>)"},
      {"outro unset", [](TextOverrides&) {},
       R"(<div class="big">Lesson complete <span></span></div>)"},
      {"outro set",
       [](TextOverrides& t) {
         t.outro_line = "Bye";
         t.outro_accent = "now";
       },
       R"(<div class="big">Bye <span>now</span></div>)"},
      {"outro sub", [](TextOverrides& t) { t.outro_sub = "see you"; },
       R"(<div class="sub mono">see you</div>)"},
  };
  // Each case starts from a fresh fixture mapping, changes one override and looks for one
  // fragment. Unset fields get defaults such as "Lecture", "Introduction" and "Lesson complete",
  // while a field set to "" stays empty. Text goes in as written, so "R&D <b>" appears raw in the
  // markup.
  for (const auto& c : cases) {
    Mapping m = test::lecture_mapping();
    c.set(m.text);
    auto page = composition_page(m, test::sample_palette(), default_layout(), kLocalGsap);
    ASSERT_TRUE(page.ok());
    EXPECT_NE(page->find(c.expected), std::string::npos) << c.name;
  }
}

// The panel width is panel_h × 16/9 rounded: 100 → 177.78 → 178. The slides panel's left is side_x
// + side_w + gap = 7 + 300 + 3 = 310. The tabs sit 30 px above panel_y: 10 − 30 = −20. The opener
// and outro frames use open_x, open_y, open_w and open_h as given.
TEST(BuildComposition, LayoutValuesReachTheStyleRules) {
  Layout layout = default_layout();
  layout.panel_h = 100;  // 177.78 → 178 wide
  layout.panel_y = 10;   // tabs at -20
  layout.side_x = 7;
  layout.side_w = 300;
  layout.gap = 3;
  layout.open_x = 11;
  layout.open_y = 12;
  layout.open_w = 13;
  layout.open_h = 14;
  layout.fps = 30;
  auto page = composition_page(test::lecture_mapping(), test::sample_palette(), layout, kLocalGsap);
  ASSERT_TRUE(page.ok());
  for (const char* expected : {
           "left: 310px; top: 10px; width: 178px; height: 100px;",
           ".fr-side { left: 7px; top: 10px; width: 300px; height: 100px; }",
           "#tab-presenter { left: 7px; top: -20px; }",
           "#tab-slides { left: 310px; top: -20px; }",
           ".fr-open { left: 11px; top: 12px; width: 13px; height: 14px; }",
           ".fr-out { left: 11px; top: 12px; width: 13px; height: 14px; }",
           "position: absolute; left: 11px; top: -209px; width: 13px;",
           "position: absolute; left: 11px; top: -209px; background: rgba(8,10,6,0.86);",
           "data-fps=\"30\"",
       }) {
    EXPECT_NE(page->find(expected), std::string::npos) << expected;
  }
}

// After the name, the Palette fields fill accent, paper, ink, accent-text and grey in that order,
// and paper also sets the page background.
TEST(BuildComposition, PaletteColoursFillTheirVariables) {
  const Palette palette{"dark", "#aa0000", "#101010", "#eeeeee", "#ff5555", "#777777"};
  auto page = composition_page(test::lecture_mapping(), palette, default_layout(), kLocalGsap);
  ASSERT_TRUE(page.ok());
  EXPECT_NE(page->find("overflow: hidden; background: #101010; }"), std::string::npos);
  EXPECT_NE(page->find(":root { --accent: #aa0000; --accent-text: #ff5555; --paper: #101010; "
                       "--ink: #eeeeee; --grey: #777777; }"),
            std::string::npos);
}

// Without an address the page loads GSAP from a public CDN default. An address from the
// environment goes into the page exactly as given, and its "$TOTAL" is not treated as a
// placeholder.
TEST(BuildComposition, GsapAddressIsASettingWithAPublicDefault) {
  auto page = composition_page(test::lecture_mapping(), test::sample_palette(), default_layout(),
                               CompositionSettings{});
  ASSERT_TRUE(page.ok());
  EXPECT_NE(page->find("<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\">"
                       "</script>"),
            std::string::npos);

  test::ScopedEnv env;
  env.set(kGsapUrlEnv, "http://127.0.0.1:9/$TOTAL/gsap.min.js");
  EXPECT_EQ(composition_settings_from_env().gsap_url, "http://127.0.0.1:9/$TOTAL/gsap.min.js");
  page = composition_page(test::lecture_mapping(), test::sample_palette(), default_layout(),
                          composition_settings_from_env());
  EXPECT_NE(page->find("<script src=\"http://127.0.0.1:9/$TOTAL/gsap.min.js\"></script>"),
            std::string::npos)
      << "the address is not taken for a placeholder";
  // An empty value counts the same as an unset variable: both fall back to the default address.
  env.set(kGsapUrlEnv, "");
  EXPECT_EQ(composition_settings_from_env().gsap_url, kDefaultGsapUrl);
  env.unset(kGsapUrlEnv);
  EXPECT_EQ(composition_settings_from_env().gsap_url, kDefaultGsapUrl);
}

// The folder is created before the mapping is checked, so a mapping error leaves it present but
// empty. The third case has neither index 1 nor a title role, so its only entry becomes the title
// and no content remains.
TEST(BuildComposition, MappingErrorsWriteNoFile) {
  const struct {
    const char* name;
    std::vector<SlideEntry> slides;
    const char* message;
  } cases[] = {
      {"no slides", {}, "mapping has no slides"},
      {"only the title has a start",
       {test::slide(1, 3), test::slide(2, std::nullopt)},
       "no content slides with start times"},
      {"first entry is the title", {test::slide(7, 3)}, "no content slides with start times"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path hf = dir.path() / "hf";
    Mapping m = test::lecture_mapping();
    m.slides = c.slides;
    auto out = build_composition(m, test::sample_palette(), hf, default_layout(), kLocalGsap);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().text(), c.message) << c.name;
    EXPECT_TRUE(fs::is_directory(hf)) << c.name << ": the folder comes first";
    EXPECT_TRUE(fs::is_empty(hf)) << c.name;
  }
}

// File-system errors come back as the operating system reported them, with a one-entry chain and
// no added context. The later cases show the write order: index.html first, then geometry.json.
TEST(BuildComposition, FileSystemErrorsPassUnchanged) {
  TempDir dir;
  const Mapping m = test::lecture_mapping();
  const Palette p = test::sample_palette();
  const Layout l = default_layout();

  // The composition folder cannot be created under a plain file.
  std::ofstream(dir.path() / "plain") << "x";
  auto out = build_composition(m, p, dir.path() / "plain" / "hf", l, kLocalGsap);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().chain().size(), 1u);
  EXPECT_EQ(out.error().text(), platform::os_error_text(ENOTDIR));

  // index.html cannot be written: nothing else is either.
  const fs::path hf1 = dir.path() / "hf1";
  fs::create_directories(hf1 / "index.html");
  out = build_composition(m, p, hf1, l, kLocalGsap);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), platform::os_error_text(EISDIR));
  EXPECT_FALSE(fs::exists(hf1 / "geometry.json"));

  // geometry.json cannot be written: the new page stays.
  const fs::path hf2 = dir.path() / "hf2";
  fs::create_directories(hf2 / "geometry.json");
  out = build_composition(m, p, hf2, l, kLocalGsap);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), platform::os_error_text(EISDIR));
  EXPECT_NE(test::read_all(hf2 / "index.html").find("data-duration=\"234.2\""), std::string::npos);
}

// Both files start with 100000 bytes, more than either write produces. A leftover tail would
// therefore show as "xxxx" in the page, or as text after the geometry's closing brace.
TEST(BuildComposition, SecondCallReplacesBothFiles) {
  TempDir dir;
  const fs::path hf = dir.path() / "hf";
  fs::create_directories(hf);
  std::ofstream(hf / "index.html") << std::string(100000, 'x');
  std::ofstream(hf / "geometry.json") << std::string(100000, 'y');
  Mapping m = test::lecture_mapping();
  ASSERT_TRUE(build_composition(m, test::sample_palette(), hf, default_layout(), kLocalGsap).ok());
  // 4.2 + 1849.8 = 1854. The page writes it as "1854" and the JSON as "1854.0".
  m.video_duration = 1849.8;  // total 1854
  auto out = build_composition(m, test::sample_palette(), hf, default_layout(), kLocalGsap);
  ASSERT_TRUE(out.ok());
  const std::string page = test::read_all(hf / "index.html");
  EXPECT_EQ(page.find("xxxx"), std::string::npos);
  EXPECT_NE(page.find("data-duration=\"1854\""), std::string::npos);
  const std::string geometry = test::read_all(hf / "geometry.json");
  EXPECT_NE(geometry.find("\"total\": 1854.0,"), std::string::npos);
  EXPECT_EQ(geometry.back(), '}');
}

// Doubles are written in shortest round-trip form, with ".0" added to whole values, as total and
// objpos_x show. The side box's x, y, w and h come out without a decimal part.
TEST(GeometryJson, WritesShortestDoublesWholeOnesWithPointZero) {
  const Geometry g{4.2, 24.2, 1854.7, 1854, SideBox{-5, 180, 480, 720, 0.43}};
  EXPECT_EQ(serialize_geometry(g),
            "{\n  \"intro\": 4.2,\n  \"side_start\": 24.2,\n  \"side_end\": 1854.7,\n"
            "  \"total\": 1854.0,\n  \"side_box\": {\n    \"x\": -5,\n    \"y\": 180,\n"
            "    \"w\": 480,\n    \"h\": 720,\n    \"objpos_x\": 0.43\n  }\n}");
  EXPECT_EQ(serialize_side_box(SideBox{1, 2, 3, 4, 12}),
            "{\n  \"x\": 1,\n  \"y\": 2,\n  \"w\": 3,\n  \"h\": 4,\n  \"objpos_x\": 12.0\n}");
}

TEST(GeometryJson, NonFiniteValuesAreNull) {
  const double inf = std::numeric_limits<double>::infinity();
  // JSON numbers are not rounded to the millisecond, so 0.1 + 0.2 is written in full. NaN and both
  // infinities become null.
  const Geometry g{std::nan(""), 0.1 + 0.2, -inf, 0, SideBox{0, 0, 0, 0, inf}};
  const std::string text = serialize_geometry(g);
  for (const char* expected : {"\"intro\": null,", "\"side_start\": 0.30000000000000004,",
                               "\"side_end\": null,", "\"total\": 0.0,", "\"objpos_x\": null\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST(GeometryJson, ObjectPositionComesFromTheLayout) {
  TempDir dir;
  Layout layout = default_layout();
  // "center 20%" has a non-numeric first token, so objpos_x falls back to 0.5 in both the returned
  // geometry and the file. The existing temporary folder itself serves as the composition folder
  // here.
  layout.side_objpos = "center 20%";
  auto out = build_composition(test::lecture_mapping(), test::sample_palette(), dir.path(), layout,
                               kLocalGsap);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->geometry.side_box.objpos_x, 0.5);
  EXPECT_NE(test::read_all(dir.path() / "geometry.json").find("\"objpos_x\": 0.5\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vt
