/*
 * Tests the geometry and ffmpeg command of the final composite. The side clip is scaled, cropped,
 * shifted in time, and overlaid on the base render, while the audio comes from the lecture
 * recording. fit_side_clip scales the side clip to cover an inner box inside the SideBox and crops
 * the overflow, with objpos_x choosing the horizontal crop. composite_filter and
 * composite_arguments turn a Geometry and that fit into the filter graph and the full argument
 * list.
 */
#include "pipeline/render/composite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// The inner box is the SideBox inset by 3 pixels on each side: 55 + 3 = 58, 180 + 3 = 183, 480 − 6
// = 474 and 720 − 6 = 714.
SideBox default_box(double objpos_x = 0.43) {
  return SideBox{55, 180, 480, 720, objpos_x};
}

TEST(FitSideClip, CoversTheInnerBox) {
  struct Case {
    uint32_t w, h;
    double objpos_x;
    int64_t sw, sh, cx, cy;
  };
  // The scale is the larger of 474/w and 714/h. For 1920x1080 that is 714/1080, giving 1269.33 →
  // 1269 by 714, and crop_x = (1269 − 474) × 0.43 = 341.85 → 342. For 1080x1920 it is 474/1080,
  // giving 474 by 842.67 → 843, and crop_y = (843 − 714) / 2 = 64.5 → 65. The vertical crop is
  // centred and worked from the rounded height.
  const Case cases[] = {
      {1920, 1080, 0.43, 1269, 714, 342, 0},
      {1280, 720, 0.43, 1269, 714, 342, 0},  // 1269.33 rounds down
      {640, 480, 0.43, 952, 714, 206, 0},
      {1080, 1920, 0.43, 474, 843, 0, 65},   // vertical offset 64.5 rounds up
      {1920, 1080, 0.5, 1269, 714, 398, 0},  // 397.5 rounds away from zero
      {1920, 1080, 0.0, 1269, 714, 0, 0},
  };
  for (const auto& c : cases) {
    const SideFit fit = fit_side_clip(default_box(c.objpos_x), c.w, c.h);
    EXPECT_EQ(fit.scaled_w, c.sw) << c.w << "x" << c.h;
    EXPECT_EQ(fit.scaled_h, c.sh) << c.w << "x" << c.h;
    EXPECT_EQ(fit.crop_x, c.cx) << c.w << "x" << c.h;
    EXPECT_EQ(fit.crop_y, c.cy) << c.w << "x" << c.h;
    EXPECT_EQ(fit.inner_x, 58);
    EXPECT_EQ(fit.inner_y, 183);
    EXPECT_EQ(fit.inner_w, 474);
    EXPECT_EQ(fit.inner_h, 714);
  }
}

TEST(FitSideClip, DegenerateSizesDoNotCrash) {
  // A zero width makes one ratio infinite; the products are then not numbers and become 0.
  const SideFit zero_w = fit_side_clip(default_box(), 0, 1080);
  EXPECT_EQ(zero_w.scaled_w, 0);
  // Both sizes zero make both ratios infinite, and both scaled sides still come out 0.
  const SideFit zero_both = fit_side_clip(default_box(), 0, 0);
  EXPECT_EQ(zero_both.scaled_w, 0);
  EXPECT_EQ(zero_both.scaled_h, 0);
}

// NaN gives 0, and values beyond the int64 range clamp to its limits instead of overflowing.
TEST(RoundToI64, HalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_to_i64(64.5), 65);
  EXPECT_EQ(round_to_i64(-64.5), -65);
  EXPECT_EQ(round_to_i64(1269.33), 1269);
  EXPECT_EQ(round_to_i64(std::nan("")), 0);
  EXPECT_EQ(round_to_i64(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(round_to_i64(-1e300), std::numeric_limits<int64_t>::min());
}

// Builds a Geometry from the three times and the default box, with total placed 30 seconds after
// side_end.
Geometry geometry(double intro, double side_start, double side_end) {
  Geometry g;
  g.intro = intro;
  g.side_start = side_start;
  g.side_end = side_end;
  g.total = side_end + 30;
  g.side_box = default_box();
  return g;
}

// setpts shifts the side clip by side_start, and enable shows it only from side_start to side_end.
// Times are printed in their shortest form, such as 20 rather than 20.0.
TEST(CompositeFilter, FillsTheTemplate) {
  const Geometry g = geometry(8, 45.5, 1805.25);
  EXPECT_EQ(composite_filter(g, fit_side_clip(g.side_box, 1920, 1080)),
            "[1:v]scale=1269:714,crop=474:714:342:0,setpts=PTS+45.5/TB[sd];[0:v][sd]overlay=58:183:"
            "enable='between(t,45.5,1805.25)':shortest=0:eof_action=pass,format=yuv420p[v]");
  const Geometry whole = geometry(8, 20, 600);
  EXPECT_EQ(composite_filter(whole, fit_side_clip(whole.side_box, 640, 480)),
            "[1:v]scale=952:714,crop=474:714:206:0,setpts=PTS+20/TB[sd];[0:v][sd]overlay=58:183:"
            "enable='between(t,20,600)':shortest=0:eof_action=pass,format=yuv420p[v]");
}

// -itsoffset stands just before the third input, so only the lecture's audio is shifted by the
// intro. "-map 2:a" takes the audio from that input, and the crf comes from the last parameter.
TEST(CompositeArguments, ListAllTwentyNine) {
  const Geometry g = geometry(7.25, 45.5, 1805.25);
  const auto args =
      composite_arguments("/p/hf/renders/base.mp4", "/p/hf/assets/th_side.mp4", "/v/lecture.mp4", g,
                          "FILTER", "/p/hf/renders/final.mp4", 19);
  EXPECT_EQ(args, (std::vector<std::string>{"-y",
                                            "-hide_banner",
                                            "-i",
                                            "/p/hf/renders/base.mp4",
                                            "-i",
                                            "/p/hf/assets/th_side.mp4",
                                            "-itsoffset",
                                            "7.25",
                                            "-i",
                                            "/v/lecture.mp4",
                                            "-filter_complex",
                                            "FILTER",
                                            "-map",
                                            "[v]",
                                            "-map",
                                            "2:a",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "fast",
                                            "-crf",
                                            "19",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "192k",
                                            "-movflags",
                                            "+faststart",
                                            "/p/hf/renders/final.mp4"}));
}

TEST(CompositeArguments, WriteTheIntroInTheTimeFormat) {
  struct Case {
    double intro;
    const char* text;
  };
  // The intro is printed as the shortest decimal that reads back as the same double, so 0.1 + 0.2
  // appears with all its digits.
  for (const Case c : {Case{8, "8"}, Case{7.25, "7.25"}, Case{0.1 + 0.2, "0.30000000000000004"}}) {
    const auto args = composite_arguments("b", "s", "r", geometry(c.intro, 20, 60), "F", "f", 19);
    // The offset sits at indices 6 and 7, right after the first two inputs.
    ASSERT_EQ(args[6], "-itsoffset");
    EXPECT_EQ(args[7], c.text);
  }
}

}  // namespace
}  // namespace vt
