#include "pipeline/render/clips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using Args = std::vector<std::string>;

Mapping marks(double opener_end, double outro_start) {
  Mapping mapping;
  mapping.opener_end = opener_end;
  mapping.outro_start = outro_start;
  mapping.video_duration = 1.0;  // never read by the cut
  return mapping;
}

TEST(ClipSeekArguments, FollowTheMappingMarks) {
  struct Case {
    double opener_end, outro_start;
    Args open, side, out;
  };
  const Case cases[] = {
      {30, 90, {"-ss", "0", "-t", "30"}, {"-ss", "30", "-t", "60"}, {"-ss", "90"}},
      {12.5, 600, {"-ss", "0", "-t", "12.5"}, {"-ss", "12.5", "-t", "587.5"}, {"-ss", "600"}},
      // The side duration keeps the double's residue.
      {12.2,
       600.3,
       {"-ss", "0", "-t", "12.2"},
       {"-ss", "12.2", "-t", "588.0999999999999"},
       {"-ss", "600.3"}},
      // Marks are not validated: a negative duration goes to ffmpeg as it is.
      {50, 40, {"-ss", "0", "-t", "50"}, {"-ss", "50", "-t", "-10"}, {"-ss", "40"}},
  };
  for (const auto& c : cases) {
    const auto seeks = clip_seek_arguments(marks(c.opener_end, c.outro_start));
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[0], c.open) << c.opener_end;
    EXPECT_EQ(seeks[1], c.side) << c.opener_end;
    EXPECT_EQ(seeks[2], c.out) << c.opener_end;
  }
}

TEST(ClipEncodingArguments, WriteTheFrameRateInAllThreePlaces) {
  for (uint32_t fps : {24u, 30u, 6u}) {
    const std::string r = std::to_string(fps);
    EXPECT_EQ(
        clip_encoding_arguments(fps),
        (Args{"-c:v", "libx264", "-preset", "fast", "-crf", "20", "-r", r, "-g", r, "-keyint_min",
              r, "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-an", "-movflags", "+faststart"}));
  }
}

TEST(ClipArguments, PutTheSeekBeforeTheInput) {
  const auto seeks = clip_seek_arguments(marks(12.5, 600));
  const Args encoding = clip_encoding_arguments(24);
  const Args side =
      clip_arguments(seeks[1], "/p/lecture one.mp4", encoding, "/p/hf/assets/th_side.mp4");
  Args expected = {"-y",   "-hide_banner", "-loglevel", "error", "-ss",
                   "12.5", "-t",           "587.5",     "-i",    "/p/lecture one.mp4"};
  expected.insert(expected.end(), encoding.begin(), encoding.end());
  expected.push_back("/p/hf/assets/th_side.mp4");
  EXPECT_EQ(side, expected);
  EXPECT_EQ(side.size(), 30u);

  const Args out = clip_arguments(seeks[2], "/p/v.mp4", encoding, "/p/hf/assets/th_out.mp4");
  EXPECT_EQ(out.size(), 28u);
  EXPECT_EQ(std::count(out.begin(), out.end(), "-t"), 0);
}

}  // namespace
}  // namespace vt
