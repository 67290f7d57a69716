/*
 * Checks the GSAP timeline statements made for a mapping: a glow loop, a progress bar, the intro
 * slide, the opener, the side section with its slide clips, and the outro. statements_of derives
 * the marks, builds the clips against side_end, and passes marks, intro, opener end, video
 * duration and clips to timeline_statements. Positions come from the marks plus fixed offsets, and
 * the tests pin both the exact text and the statement count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/composition/composition.h"
#include "tests/composition/fixtures.h"

namespace vt {
namespace {

std::vector<std::string> statements_of(const Mapping& m) {
  const TimelineMarks marks = timeline_marks(m);
  auto clips = build_slide_clips(m, *title_slide_position(m.slides), marks.side_end);
  EXPECT_TRUE(clips.ok());
  return timeline_statements(marks, m.intro_seconds, m.opener_end, m.video_duration, *clips);
}

TEST(TimelineStatements, WorkedExampleInFull) {
  // The intro fade starts at 4.2 − 0.35 = 3.85. Opener items follow at +0.1, +0.5 and +0.6, and
  // the opener zoom lasts 20 − 1 = 19. Opener and side chrome fade 0.4 s before their ends (23.8,
  // 203.8). Each slide fades in at its clip start and out at start + duration − 0.4, e.g. 14.2 +
  // 60.4 − 0.4 = 74.2. The last slide fades with the section and is set at 204.2, and the outro
  // zoom lasts 30 − 1 = 29.
  const std::vector<std::string> expected = {
      R"(tl.to("#glow",{opacity:0.24,scale:1.16,duration:7,ease:"sine.inOut",repeat:34,yoyo:true},0);)",
      R"(tl.fromTo("#pbar",{scaleX:0},{scaleX:1,duration:230,ease:"none"},4.2);)",
      R"(tl.set("#intro-slide",{opacity:0,scale:1.04},0);)",
      R"(tl.to("#intro-slide",{opacity:1,scale:1,duration:0.8,ease:"power2.out"},0);)",
      R"(tl.to("#intro-slide",{opacity:0,duration:0.35,ease:"power1.in"},3.85);)",
      R"(tl.set("#intro-slide",{opacity:0},4.2);)",
      R"(tl.from("#th-open",{opacity:0,duration:0.6,ease:"power2.out"},4.2);)",
      R"(tl.from("#chrome-open .frame",{opacity:0,duration:0.6},4.3);)",
      R"(tl.from("#l3-open",{opacity:0,y:30,duration:0.6,ease:"power3.out"},4.7);)",
      R"(tl.to("#th-open",{scale:1.03,duration:19,ease:"sine.inOut"},4.8);)",
      R"(tl.to("#th-open",{opacity:0,duration:0.4,ease:"power1.in"},23.8);)",
      R"(tl.to("#chrome-open",{opacity:0,duration:0.4,ease:"power1.in"},23.8);)",
      R"(tl.set("#th-open",{opacity:0},24.2);)",
      R"(tl.set("#chrome-open",{opacity:0},24.2);)",
      R"(tl.from("#chrome-side .frame",{opacity:0,duration:0.6},24.4);)",
      R"(tl.from("#tab-presenter",{opacity:0,y:-16,duration:0.5},24.5);)",
      R"(tl.from("#tab-slides",{opacity:0,y:-16,duration:0.5},24.6);)",
      R"(tl.fromTo("#s0",{opacity:0,scale:1.02},{opacity:1,scale:1,duration:0.5,ease:"power2.out"},14.2);)",
      R"(tl.to("#s0",{opacity:0,duration:0.5,ease:"power1.inOut"},74.2);)",
      R"(tl.fromTo("#s1",{opacity:0,scale:1.02},{opacity:1,scale:1,duration:0.5,ease:"power2.out"},74.2);)",
      R"(tl.to("#s1",{opacity:0,duration:0.5,ease:"power1.inOut"},134.2);)",
      R"(tl.fromTo("#s2",{opacity:0,scale:1.02},{opacity:1,scale:1,duration:0.5,ease:"power2.out"},134.2);)",
      R"(tl.to("#s2",{opacity:0,duration:0.4,ease:"power1.in"},203.8);)",
      R"(tl.set("#s2",{opacity:0},204.2);)",
      R"(tl.to("#chrome-side",{opacity:0,duration:0.4,ease:"power1.in"},203.8);)",
      R"(tl.set("#chrome-side",{opacity:0},204.2);)",
      R"(tl.from("#th-out",{opacity:0,duration:0.6,ease:"power2.out"},204.2);)",
      R"(tl.from("#chrome-out .frame",{opacity:0,duration:0.6},204.4);)",
      R"(tl.from("#out-cap",{opacity:0,y:40,duration:0.8,ease:"power3.out"},204.7);)",
      R"(tl.to("#th-out",{scale:1.03,duration:29,ease:"sine.inOut"},204.8);)",
  };
  EXPECT_EQ(statements_of(test::lecture_mapping()), expected);
}

TEST(TimelineStatements, GlowRepeatCountFollowsTheTotal) {
  const struct {
    double total;
    const char* repeat;
  } cases[] = {
      {234.2, "repeat:34,"}, {6.999, "repeat:1,"}, {7, "repeat:2,"},   {13.99, "repeat:2,"},
      {14, "repeat:3,"},     {0, "repeat:1,"},     {-30, "repeat:1,"}, {0.5, "repeat:1,"},
  };
  for (const auto& c : cases) {
    const TimelineMarks marks{1, 2, 3, c.total};
    const std::vector<SlideClip> one = {{"s0", "a.png", 2, 1, 3, 2, true}};
    // statements[0] is the glow loop. Only the total varies, while the other marks and the single
    // clip stay fixed.
    const auto statements = timeline_statements(marks, 1, 1, 2, one);
    EXPECT_NE(statements[0].find(c.repeat), std::string::npos) << c.total << ": " << statements[0];
  }
}

TEST(TimelineStatements, SingleClipHasNoFadeOutBeforeTheEndOfTheSection) {
  Mapping m = test::lecture_mapping();
  m.slides = {test::slide(1, std::nullopt), test::slide(2, 30)};
  const auto statements = statements_of(m);
  ASSERT_EQ(statements.size(), 26u);
  EXPECT_EQ(
      statements[17],
      R"(tl.fromTo("#s0",{opacity:0,scale:1.02},{opacity:1,scale:1,duration:0.5,ease:"power2.out"},34.2);)");
  EXPECT_EQ(statements[18], R"(tl.to("#s0",{opacity:0,duration:0.4,ease:"power1.in"},203.8);)");
  EXPECT_EQ(statements[19], R"(tl.set("#s0",{opacity:0},204.2);)");
}

TEST(TimelineStatements, NegativeDurationsAndPositionsAreNotClamped) {
  Mapping m = test::lecture_mapping();
  // An intro of 0.2 puts the intro fade at 0.2 − 0.35 = −0.15. An opener end of 0.75 makes the
  // zoom 0.75 − 1 = −0.25 long, starting at 0.2 + 0.6 = 0.8.
  m.intro_seconds = 0.2;
  m.opener_end = 0.75;
  m.slides = {test::slide(1, std::nullopt), test::slide(2, 10), test::slide(3, 250)};
  const auto statements = statements_of(m);
  EXPECT_EQ(statements[4],
            R"(tl.to("#intro-slide",{opacity:0,duration:0.35,ease:"power1.in"},-0.15);)");
  EXPECT_EQ(statements[9],
            R"(tl.to("#th-open",{scale:1.03,duration:-0.25,ease:"sine.inOut"},0.8);)");
  // The last clip starts after side_end (200.2) and keeps its computed position.
  EXPECT_EQ(
      statements[19],
      R"(tl.fromTo("#s1",{opacity:0,scale:1.02},{opacity:1,scale:1,duration:0.5,ease:"power2.out"},250.2);)");
}

TEST(TimelineStatements, MarksAloneAreRoundedOnlyWhenWritten) {
  Mapping m = test::lecture_mapping();
  m.intro_seconds = 4.20049;  // written as 4.2; sums with it are rounded after adding
  const auto statements = statements_of(m);
  EXPECT_EQ(statements[1],
            R"(tl.fromTo("#pbar",{scaleX:0},{scaleX:1,duration:230,ease:"none"},4.2);)");
  EXPECT_EQ(statements[5], R"(tl.set("#intro-slide",{opacity:0},4.2);)");
  EXPECT_EQ(statements[7], R"(tl.from("#chrome-open .frame",{opacity:0,duration:0.6},4.3);)");
  // 4.2006 + 0.5 = 4.7006, which is written 4.701.
  m.intro_seconds = 4.2006;
  EXPECT_EQ(statements_of(m)[8],
            R"(tl.from("#l3-open",{opacity:0,y:30,duration:0.6,ease:"power3.out"},4.701);)");
}

TEST(TimelineStatements, NoStatementHasALineBreakOrASpaceOutsideItsSelector) {
  for (const std::string& s : statements_of(test::lecture_mapping())) {
    EXPECT_EQ(s.find('\n'), std::string::npos) << s;
    // The selector is the first quoted string, so spaces inside it are allowed, as in
    // "#chrome-open .frame". After its closing quote no space may appear, and every statement ends
    // with ";".
    const size_t close = s.find('"', s.find('"') + 1);
    EXPECT_EQ(s.find(' ', close), std::string::npos) << s;
    EXPECT_EQ(s.back(), ';') << s;
  }
}

}  // namespace
}  // namespace vt
