// ffmpeg runs that report their position and write through a partial file: real ffmpeg and a
// stand-in script.
#include <gtest/gtest.h>

#include <fstream>

#include "pipeline/render/clips.h"
#include "pipeline/render/composite.h"
#include "pipeline/render/ffmpeg_run.h"
#include "pipeline/render/partial_output.h"
#include "tests/render/fixtures/lecture.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Real ffmpeg: the progress options give positions up to the output's length, and the output
// appears only once complete.
TEST(RunFfmpegForOutput, RealFfmpegReportsItsPositionAndPublishesTheOutput) {
  // Each run gets a fresh folder, so the entry count at the end sees only what this run left.
  test::TempDir root;
  Tools tools;
  tools.ffmpeg = test::ffmpeg_path();
  const fs::path output = root / "out.mp4";
  std::vector<double> positions;
  bool output_seen_early = false;
  // The builder receives the partial path ffmpeg must write. The output path is where the result
  // should end up, and the callback receives each reported position in seconds.
  const Status run = run_ffmpeg_for_output(
      tools,
      [](const fs::path& written) {
        // testsrc2 makes 3 seconds of video at 10 frames per second, so the last position should
        // be near 3.0.
        return Args{"-y",
                    "-hide_banner",
                    "-loglevel",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=320x180:rate=10:d=3",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    written.string()};
      },
      output,
      [&](double seconds) {
        positions.push_back(seconds);
        // Checked on every position report: the final output must not appear until the run has
        // finished.
        output_seen_early = output_seen_early || fs::exists(output);
      });
  ASSERT_TRUE(run.ok()) << run.error().text();
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_NEAR(positions.back(), 3.0, 0.2);
  EXPECT_FALSE(output_seen_early);
  EXPECT_TRUE(fs::exists(output));
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), {}), 1);  // no partial file left
}

// An ffmpeg stand-in that checks the progress options, reports the positions 0, 5, 10 and 20 s a
// little apart and writes its last argument.
class ProgressStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    tools.ffmpeg = root.write("ffmpeg",
                              "#!/bin/sh\n"
                              "[ \"$3 $4 $5\" = \"-progress pipe:1 -nostats\" ] || exit 9\n"
                              "echo out_time_us=N/A\n"
                              "for t in 0 5000000 10000000 20000000; do\n"
                              "  echo frame=1; echo out_time_us=$t; echo progress=continue\n"
                              "done\n"
                              "echo progress=end\n"
                              "for last; do :; done\necho video > \"$last\"\n",
                              true);
    tools.ffprobe = root.write("ffprobe", "#!/bin/sh\necho 1920,1080\n", true);
  }
  test::TempDir root;
  Tools tools;
  std::vector<double> shares;
  // Collects every share the run reports, in order.
  ShareCallback record = [this](double share) { shares.push_back(share); };
};

// The clips last 10, 20 and 10 seconds out of 40. Each share is (earlier clips + min(position,
// clip length)) / 40. For the opener, position 20 caps at 10 and gives 0.25. For the side clip,
// (10 + 20) / 40 = 0.75. For the closing clip, (30 + 10) / 40 = 1.
TEST_F(ProgressStandIn, ClipsReportTheirShareOfAllThreeClips) {
  Mapping mapping;
  mapping.opener_end = 10;
  mapping.outro_start = 30;
  mapping.video_duration = 40;
  auto clips = cut_segments(tools, "/p/lecture.mp4", mapping, root / "hf", 24, record);
  ASSERT_TRUE(clips.ok()) << clips.error().text();
  EXPECT_EQ(shares, (std::vector<double>{0, 0.125, 0.25, 0.25,    // opener, 10 s
                                         0.25, 0.375, 0.5, 0.75,  // side, 20 s
                                         0.75, 0.875, 1, 1}));    // closing, 10 s
  EXPECT_EQ(test::read_all(clips->side_clip), "video\n");
}

// With a total of 20, the positions 0, 5, 10 and 20 give 0, 0.25, 0.5 and 1.
TEST_F(ProgressStandIn, CompositeReportsItsShareOfTheComposition) {
  Geometry geometry;
  geometry.total = 20;
  geometry.side_box = SideBox{55, 180, 480, 720, 0.43};
  const fs::path final_mp4 = root / "hf" / "renders" / "final.mp4";
  auto made =
      composite(tools, "base.mp4", "side.mp4", "lecture.mp4", geometry, final_mp4, 19, record);
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(shares, (std::vector<double>{0, 0.25, 0.5, 1}));
  EXPECT_EQ(test::read_all(final_mp4), "video\n");
}

}  // namespace
}  // namespace vt
