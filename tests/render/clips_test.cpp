/*
 * Tests how the lecture recording is cut into three clips (opener, side and closing), and how the
 * cut and the final composite treat files left by earlier runs. The pure tests check the ffmpeg
 * argument lists built from a Mapping's opener_end and outro_start marks and the frame rate. The
 * StaleOutputs fixture runs cut_segments and composite against shell scripts standing in for
 * ffmpeg and ffprobe inside a temporary folder. It shows that a file already at an output name
 * does not count as that run's output.
 */
#include "pipeline/render/clips.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pipeline/render/composite.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

using Args = std::vector<std::string>;

// Only the two marks shape the cut, so the helper sets just those.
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
  // The opener runs from 0 for opener_end seconds. The side clip starts at opener_end and lasts
  // outro_start minus opener_end, for example 90 − 30 = 60. The closing clip has no -t, so it runs
  // to the end of the recording.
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

// The fps fills -r, -g and -keyint_min. With -sc_threshold 0 this gives a keyframe every fps
// frames, which is one per second. -an drops the audio from every clip.
TEST(ClipEncodingArguments, WriteTheFrameRateInAllThreePlaces) {
  for (uint32_t fps : {24u, 30u, 6u}) {
    const std::string r = std::to_string(fps);
    EXPECT_EQ(
        clip_encoding_arguments(fps),
        (Args{"-c:v", "libx264", "-preset", "fast", "-crf", "20", "-r", r, "-g", r, "-keyint_min",
              r, "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-an", "-movflags", "+faststart"}));
  }
}

// Placing -ss and -t before -i makes them input options. The side list has 4 global options, 4
// seek entries, 2 input entries, 19 encoding entries and the output, which gives 30. The closing
// clip's seek has only 2 entries, which gives 28.
TEST(ClipArguments, PutTheSeekBeforeTheInput) {
  const auto seeks = clip_seek_arguments(marks(12.5, 600));
  const Args encoding = clip_encoding_arguments(24);
  // A path with a space stays one argument, with no quoting.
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

// ffmpeg stand-ins that end with success: one writes nothing, one writes its last argument.
class StaleOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    script("silent-ffmpeg", "#!/bin/sh\nexit 0\n");
    // "for last; do :; done" leaves the last positional argument, the output path, in $last.
    script("writing-ffmpeg", "#!/bin/sh\nfor last; do :; done\necho new > \"$last\"\n");
    script("probe", "#!/bin/sh\necho 1920,1080\n");
    tools.ffprobe = root.path() / "probe";
    std::filesystem::create_directories(assets);
  }
  void script(const char* name, const std::string& text) {
    const auto path = root.path() / name;
    std::ofstream(path) << text;
    // Mode 0755 lets the scripts run directly as programs.
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }
  void leave_earlier(const std::filesystem::path& path) { std::ofstream(path) << "earlier"; }
  // Counting entries shows whether a run left a partial file beside its outputs.
  static size_t entries(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir root;
  std::filesystem::path hf = root.path() / "hf";
  std::filesystem::path assets = hf / "assets";
  std::filesystem::path final_mp4 = hf / "renders" / "final.mp4";
  Tools tools;
};

// This is the order in which the clips are cut, and the error names the first one that fails.
constexpr const char* kClipNames[] = {"th_open.mp4", "th_side.mp4", "th_out.mp4"};

TEST_F(StaleOutputs, AnEarlierClipIsNoOutputOfThisRun) {
  for (const char* clip : kClipNames) leave_earlier(assets / clip);
  tools.ffmpeg = root.path() / "silent-ffmpeg";
  auto cut = cut_segments(tools, "/p/lecture.mp4", marks(30, 90), hf, 24);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text(), "ffmpeg reported success but th_open.mp4 is missing");
  // The earlier clips stay whole, the failed one's too; the clips after it are not cut.
  for (const char* clip : kClipNames) {
    EXPECT_EQ(read(assets / clip), "earlier") << clip;
  }
  // Three entries means the failed run left no partial file in assets.
  EXPECT_EQ(entries(assets), 3u);

  tools.ffmpeg = root.path() / "writing-ffmpeg";
  cut = cut_segments(tools, "/p/lecture.mp4", marks(30, 90), hf, 24);
  ASSERT_TRUE(cut.ok()) << cut.error().text();
  for (const char* clip : kClipNames) {
    EXPECT_EQ(read(assets / clip), "new\n") << clip;
  }
}

TEST_F(StaleOutputs, AnEarlierFinalVideoIsNoOutputOfThisRun) {
  std::filesystem::create_directories(final_mp4.parent_path());
  leave_earlier(final_mp4);
  Geometry geometry;
  // Only the side box is set, because composite needs it to fit the side clip.
  geometry.side_box = SideBox{55, 180, 480, 720, 0.43};
  tools.ffmpeg = root.path() / "silent-ffmpeg";
  // The last argument, 19, is the crf.
  auto made = composite(tools, "base.mp4", "side.mp4", "lecture.mp4", geometry, final_mp4, 19);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().text(), "ffmpeg reported success but final.mp4 is missing");
  EXPECT_EQ(read(final_mp4), "earlier");
  // One entry means no partial file remains beside final.mp4.
  EXPECT_EQ(entries(final_mp4.parent_path()), 1u);

  tools.ffmpeg = root.path() / "writing-ffmpeg";
  made = composite(tools, "base.mp4", "side.mp4", "lecture.mp4", geometry, final_mp4, 19);
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(read(final_mp4), "new\n");
}

}  // namespace
}  // namespace vt
