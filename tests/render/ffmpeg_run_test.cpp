// The progress of ffmpeg runs: its options, the position lines and the shares of a step.
#include "pipeline/render/ffmpeg_run.h"

#include <gtest/gtest.h>

#include "pipeline/render/clips.h"
#include "pipeline/render/composite.h"

namespace vt {
namespace {

using Args = std::vector<std::string>;

TEST(ProgressArguments, StandAfterTheFirstTwoGlobalOptions) {
  EXPECT_EQ(
      with_progress_arguments({"-y", "-hide_banner", "-i", "in.mp4", "out.mp4"}),
      (Args{"-y", "-hide_banner", "-progress", "pipe:1", "-nostats", "-i", "in.mp4", "out.mp4"}));
}

TEST(ProgressPosition, ReadsOnlyTheOutputTimeInMicroseconds) {
  struct Case {
    const char* line;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"out_time_us=1500000", 1.5},
      {"out_time_us=0", 0.0},
      {"out_time_us=-7", -7e-6},  // before the first frame; a share counts it as 0
      {"out_time_us=N/A", std::nullopt},
      {"out_time_us=", std::nullopt},
      {"out_time_us=12x", std::nullopt},
      {"out_time_ms=1500000", std::nullopt},
      {"out_time=00:00:01.500000", std::nullopt},
      {"frame=36", std::nullopt},
      {"progress=end", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_position(c.line), c.seconds) << c.line;
}

TEST(ShareOfStep, CountsTheEarlierOutputsAndStopsAtEachOutputsEnd) {
  struct Case {
    double before, length, total, seconds, share;
  };
  const Case cases[] = {
      {0, 10, 40, 5, 0.125},     {10, 20, 40, 10, 0.5}, {10, 20, 40, 35, 0.75},
      {30, 10, 40, -1e-6, 0.75}, {0, 30, 30, 30, 1.0},  {0, 30, 30, 45, 1.0},
  };
  for (const Case& c : cases) {
    std::vector<double> shares;
    share_of_step(c.before, c.length, c.total, [&](double s) { shares.push_back(s); })(c.seconds);
    EXPECT_EQ(shares, std::vector<double>{c.share}) << c.before << "+" << c.seconds;
  }
  // A step of no length reports nothing, and no callback is no failure.
  std::vector<double> shares;
  share_of_step(0, 0, 0, [&](double s) { shares.push_back(s); })(1);
  EXPECT_TRUE(shares.empty());
  share_of_step(0, 1, 1, {})(1);
}

TEST(ClipLengths, AddUpToTheRecordingWithNoneBelowZero) {
  Mapping mapping;
  mapping.opener_end = 12.5;
  mapping.outro_start = 600;
  mapping.video_duration = 630;
  EXPECT_EQ(clip_lengths(mapping), (std::vector<double>{12.5, 587.5, 30}));
  mapping.outro_start = 10;  // marks out of order are cut as they are, but count as no length
  mapping.video_duration = 5;
  EXPECT_EQ(clip_lengths(mapping), (std::vector<double>{12.5, 0, 0}));
}

}  // namespace
}  // namespace vt
