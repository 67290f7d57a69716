/*
 * Checks how the composition step picks the title slide and turns the other mapping entries into
 * timed side-slide clips and their image elements. Tests start from the shared lecture fixture and
 * swap in their own slide lists through mapping_with. clips_of asks title_slide_position for the
 * title, then passes that position and the side section's end from timeline_marks to
 * build_slide_clips. Errors come back as results whose text the tests compare exactly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pipeline/composition/composition.h"
#include "tests/composition/fixtures.h"

namespace vt {
namespace {

using test::slide;

// The title is whichever comes first: an entry whose role is exactly "title", or an entry with
// index 1. Only when neither exists is it position 0. Role matching is exact, so "Title" and
// "title " are passed over.
TEST(TitleSlide, FirstEntryWithTitleRoleOrIndexOneElseTheFirstEntry) {
  const struct {
    const char* name;
    std::vector<SlideEntry> slides;
    size_t title;
  } cases[] = {
      {"index 1 before a titled entry",
       {slide(1, std::nullopt), slide(2, 5, "title"), slide(3, 9)},
       0},
      {"titled entry before index 1", {slide(3, 1), slide(2, 5, "title"), slide(1, 9)}, 1},
      {"index 1 not first", {slide(4, 1), slide(1, 5), slide(2, 9)}, 1},
      {"neither: the first entry", {slide(5, 1), slide(6, 5), slide(7, 9)}, 0},
      {"role must match exactly",
       {slide(5, 1, "Title"), slide(6, 5, "title "), slide(7, 9, "title")},
       2},
      {"a single entry", {slide(9, 3)}, 0},
  };
  for (const auto& c : cases) {
    auto title = title_slide_position(c.slides);
    ASSERT_TRUE(title.ok()) << c.name;
    EXPECT_EQ(*title, c.title) << c.name;
  }
}

TEST(TitleSlide, NoEntriesIsAnError) {
  auto title = title_slide_position({});
  ASSERT_FALSE(title.ok());
  EXPECT_EQ(title.error().text(), "mapping has no slides");
}

// Keeps the fixture's timings (intro 4.2, side section 24.2 to 204.2), so only the slide list
// differs between cases.
Mapping mapping_with(std::vector<SlideEntry> slides) {
  Mapping m = test::lecture_mapping();
  m.slides = std::move(slides);
  return m;
}

std::vector<SlideClip> clips_of(const Mapping& m) {
  auto title = title_slide_position(m.slides);
  EXPECT_TRUE(title.ok());
  // The last clip ends at side_end, so the section end must come from the marks of the same
  // mapping.
  auto clips = build_slide_clips(m, *title, timeline_marks(m).side_end);
  EXPECT_TRUE(clips.ok()) << clips.error().text();
  // An empty list on failure lets the caller's comparison fail instead of reading a failed result.
  return clips.ok() ? *clips : std::vector<SlideClip>{};
}

std::vector<std::string> pngs(const std::vector<SlideClip>& clips) {
  std::vector<std::string> out;
  for (const auto& c : clips) out.push_back(c.png);
  return out;
}

TEST(SlideClips, WorkedExampleGivesThreeClipsOnAlternatingTracks) {
  const Mapping m = test::lecture_mapping();
  const TimelineMarks marks = timeline_marks(m);
  // Each mark is the intro plus a mapping time: 4.2 + 20, 4.2 + 200 and 4.2 + 230.
  EXPECT_EQ(marks.intro, 4.2);
  EXPECT_EQ(marks.side_start, 24.2);
  EXPECT_EQ(marks.side_end, 204.2);
  EXPECT_EQ(marks.total, 234.2);
  // Starts are shifted by the intro, so 10 + 4.2 = 14.2. Each clip ends where the next starts and
  // lasts 0.4 s longer than the gap: 74.2 − 14.2 + 0.4 = 60.4. The last clip runs to side_end with
  // no overlap: 204.2 − 134.2 = 70. Tracks alternate 2, 3, 2, and only the last clip is flagged.
  const std::vector<SlideClip> expected = {
      {"s0", "slide-002.png", 14.2, 60.4, 74.2, 2, false},
      {"s1", "slide-003.png", 74.2, 60.4, 134.2, 3, false},
      {"s2", "slide-004.png", 134.2, 70, 204.2, 2, true},
  };
  EXPECT_EQ(clips_of(m), expected);
}

TEST(SlideClips, TitleSlideStaysOutOfTheContentWhateverItsStart) {
  // Index 1 is the title; the entry with role "title" after it is ordinary content.
  EXPECT_EQ(
      pngs(clips_of(mapping_with({slide(1, std::nullopt), slide(2, 5, "title"), slide(3, 9)}))),
      (std::vector<std::string>{"slide-002.png", "slide-003.png"}));
  // No title role and no index 1: the first entry is the title even though it has a start.
  EXPECT_EQ(pngs(clips_of(mapping_with({slide(5, 0), slide(6, 5), slide(7, 9)}))),
            (std::vector<std::string>{"slide-006.png", "slide-007.png"}));
  // A second index-1 entry is content.
  EXPECT_EQ(pngs(clips_of(mapping_with({slide(1, 2), slide(1, 6)}))),
            (std::vector<std::string>{"slide-001.png"}));
  // Entries without a start are left out.
  EXPECT_EQ(pngs(clips_of(mapping_with({slide(1, 1), slide(2, std::nullopt), slide(3, 9)}))),
            (std::vector<std::string>{"slide-003.png"}));
}

TEST(SlideClips, NoContentStartIsAnError) {
  // Each case has a title but no other entry with a start: a lone index-1 entry, index 1 beside a
  // startless entry, and a first-entry title (no index 1, no title role) beside startless ones.
  const std::vector<std::vector<SlideEntry>> cases = {
      {slide(1, 3)},
      {slide(1, 3), slide(2, std::nullopt)},
      {slide(4, 3), slide(2, std::nullopt), slide(3, std::nullopt)},
  };
  for (const auto& slides : cases) {
    const Mapping m = mapping_with(slides);
    // Every case has at least one entry, so the title lookup succeeds; the section end of 100
    // plays no part in the error.
    auto clips = build_slide_clips(m, *title_slide_position(m.slides), 100);
    ASSERT_FALSE(clips.ok());
    EXPECT_EQ(clips.error().text(), "no content slides with start times");
  }
}

TEST(SlideClips, SortsByStartKeepingMappingOrderForEqualStarts) {
  // Starts 70, 10, 10, 130 sort to 10, 10, 70, 130, with slide 3 kept ahead of slide 4 as in the
  // mapping.
  const Mapping m = mapping_with(
      {slide(1, std::nullopt), slide(5, 70), slide(3, 10), slide(4, 10), slide(2, 130)});
  const std::vector<SlideClip> clips = clips_of(m);
  EXPECT_EQ(pngs(clips), (std::vector<std::string>{"slide-003.png", "slide-004.png",
                                                   "slide-005.png", "slide-002.png"}));
  EXPECT_EQ(clips[0].duration, 0.4) << "equal starts leave only the overlap";
  EXPECT_EQ(clips[0].end, clips[1].start);
  for (size_t j = 0; j < clips.size(); ++j) {
    EXPECT_EQ(clips[j].id, "s" + std::to_string(j));
    EXPECT_EQ(clips[j].track, j % 2 == 0 ? 2u : 3u);
    EXPECT_EQ(clips[j].is_last, j + 1 == clips.size());
  }
}

TEST(SlideClips, OrdersNegativeAndSignedZeroStartsByTheirTotalOrder) {
  // −0.0 sorts before 0.0 even though the mapping lists slide 2 (0.0) first, so the signed zeros
  // are ordered and not treated as equal.
  const Mapping m = mapping_with(
      {slide(1, std::nullopt), slide(2, 0.0), slide(3, -0.0), slide(4, -5), slide(5, 3)});
  EXPECT_EQ(pngs(clips_of(m)), (std::vector<std::string>{"slide-004.png", "slide-003.png",
                                                         "slide-002.png", "slide-005.png"}));
}

TEST(SlideClips, StartsOutsideTheSideSectionAreNotMovedOrClamped) {
  // Content at 1 s (before side_start 24.2) and at 215 s (after side_end 204.2).
  const Mapping m = mapping_with({slide(1, std::nullopt), slide(2, 1), slide(3, 215)});
  const std::vector<SlideClip> clips = clips_of(m);
  ASSERT_EQ(clips.size(), 2u);
  // 1 + 4.2 = 5.2 and 215 + 4.2 = 219.2. The last clip still ends at side_end, so its duration is
  // 204.2 − 219.2 = −15.
  EXPECT_EQ(clips[0].start, 5.2);
  EXPECT_EQ(clips[1].start, 219.2);
  EXPECT_EQ(clips[1].end, 204.2);
  EXPECT_EQ(clips[1].duration, -15);
}

TEST(SlideClips, RoundsStartsAndDurationsToTheMillisecond) {
  // 10.00049 + 4.2 rounds to 14.2, and 20.0006 + 4.2 rounds to 24.201. The duration 24.201 − 14.2
  // + 0.4 = 10.401 follows from the rounded starts; the unrounded starts would give 10.40011,
  // which is written 10.4.
  Mapping m = mapping_with({slide(1, std::nullopt), slide(2, 10.00049), slide(3, 20.0006)});
  m.intro_seconds = 4.2;
  const std::vector<SlideClip> clips = clips_of(m);
  EXPECT_EQ(clips[0].start, 14.2);
  EXPECT_EQ(clips[1].start, 24.201);
  EXPECT_EQ(clips[0].duration, 10.401);
}

TEST(SlideClipHtml, OneImageElementPerClip) {
  // The image source is "assets/" plus the clip's file name, with its space kept. A duration of
  // −0.0001 rounds to negative zero and is written "0". An empty clip list gives no elements.
  const std::vector<SlideClip> clips = {
      {"s0", "slide-002.png", 14.2, 60.4, 74.2, 2, false},
      {"s1", "a b.png", 74.2, -0.0001, 134.2, 3, true},
  };
  EXPECT_EQ(
      slide_clip_html(clips),
      (std::vector<std::string>{
          R"(<img id="s0" class="clip sideslide" src="assets/slide-002.png" data-start="14.2" data-duration="60.4" data-track-index="2" alt="">)",
          R"(<img id="s1" class="clip sideslide" src="assets/a b.png" data-start="74.2" data-duration="0" data-track-index="3" alt="">)",
      }));
  EXPECT_TRUE(slide_clip_html({}).empty());
}

}  // namespace
}  // namespace vt
