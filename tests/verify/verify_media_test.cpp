// The verification on real files: a lecture made at test time and finals built with ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <regex>

#include "pipeline/records/records.h"
#include "pipeline/render/clips.h"
#include "pipeline/verify/silences.h"
#include "pipeline/verify/verify.h"
#include "tests/render/fixtures/lecture.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// The intro is 3 s rather than the 8 s of the unit tests, so the offsets expected below centre on
// 3.
constexpr double kIntro = 3;
constexpr double kOpenerEnd = 8;
constexpr uint32_t kFps = 8;

class VerifyMedia : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the lecture and side clip are built one time and shared. The
  // folder is heap-held so it outlives each test until TearDownTestSuite.
  static void SetUpTestSuite() {
    folder_ = new test::TempDir();
    auto lecture = test::make_lecture(folder_->path() / "lecture", test::LectureOptions{});
    ASSERT_TRUE(lecture.ok()) << lecture.error().text();
    lecture_ = lecture.value();

    mapping_.intro_seconds = kIntro;
    mapping_.opener_end = kOpenerEnd;
    // The outro starts 8 s before the lecture's whole-second length.
    mapping_.outro_start = std::floor(lecture_.duration) - 8;
    mapping_.video_duration = lecture_.duration;
    geometry_.intro = kIntro;
    // Geometry is in final-video time: source time plus the intro.
    geometry_.side_start = kIntro + mapping_.opener_end;
    geometry_.side_end = kIntro + mapping_.outro_start;
    geometry_.total = kIntro + lecture_.duration;
    geometry_.side_box = SideBox{55, 180, 480, 720, 0.43};

    tools_.ffmpeg = test::ffmpeg_path();
    tools_.ffprobe = test::ffprobe_path();
    // The side clip cut here is the reference that verify compares against for the SSIM check.
    auto clips = cut_segments(tools_, lecture_.video, mapping_, folder_->path() / "hf", kFps);
    ASSERT_TRUE(clips.ok()) << clips.error().text();
    side_clip_ = clips->side_clip;
  }
  static void TearDownTestSuite() { delete folder_; }

  // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
  // A failed build is recorded but the path is still returned.
  static fs::path final_with(const std::string& name, const test::FinalOptions& options) {
    const fs::path path = folder_->path() / (name + ".mp4");
    const Status made = test::make_final(path, lecture_.video, geometry_, options);
    EXPECT_TRUE(made.ok()) << made.error().text();
    return path;
  }

  static test::TempDir* folder_;
  static test::Lecture lecture_;
  static Mapping mapping_;
  static Geometry geometry_;
  static Tools tools_;
  static fs::path side_clip_;
};

test::TempDir* VerifyMedia::folder_ = nullptr;
test::Lecture VerifyMedia::lecture_;
Mapping VerifyMedia::mapping_;
Geometry VerifyMedia::geometry_;
Tools VerifyMedia::tools_;
fs::path VerifyMedia::side_clip_;

TEST_F(VerifyMedia, TheLectureHasSilencesInsideTheMargins) {
  auto starts = detect_silences(tools_.ffmpeg, lecture_.video);
  ASSERT_TRUE(starts.ok()) << starts.error().text();
  size_t usable = 0;
  // Each bool adds 0 or 1. The 20-second margins match the ones matched_offsets uses, so six
  // usable silences keep the audio check past the inconclusive case.
  for (double t : *starts) usable += t >= 20 && t <= lecture_.duration - 20;
  EXPECT_GE(usable, 6u);
}

TEST_F(VerifyMedia, AlignedFinalPassesAllThreeChecks) {
  // The options give the audio start in the final, whether the box is blank, and the frame rate.
  const fs::path final_video = final_with("aligned", {kIntro, false, kFps});
  auto report = verify(tools_, final_video, lecture_.video, geometry_, side_clip_);
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_TRUE(report->audio.pass) << report->audio.detail;
  // The mean must lie between 2.900 and 3.099, within the audio tolerance of the intro.
  EXPECT_TRUE(std::regex_match(
      report->audio.detail,
      std::regex(
          R"(audio offset mean=(2\.9\d\d|3\.0\d\d)s \(want ~3\) spread=0\.\d{3}s over \d+ gaps)")))
      << report->audio.detail;
  EXPECT_TRUE(report->side_presence.pass) << report->side_presence.detail;
  ASSERT_TRUE(report->side_ssim.has_value());
  std::cout << report->audio.detail << "\n"
            << report->side_presence.detail << "\n"
            << report->side_ssim->detail << "\n";
  EXPECT_TRUE(report->side_ssim->pass) << report->side_ssim->detail;
  EXPECT_TRUE(report->pass);
}

TEST_F(VerifyMedia, LateAudioFailsTheAudioCheck) {
  const fs::path final_video = final_with("late", {kIntro + 0.75, false, kFps});
  // Passing no side clip skips the SSIM check, so side_ssim stays empty.
  auto report = verify(tools_, final_video, lecture_.video, geometry_, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().text();
  // 0.75 s late is still inside the one-second match window, so the silences pair up. The mean
  // near 3.75 then exceeds the tolerance.
  EXPECT_FALSE(report->audio.pass) << report->audio.detail;
  EXPECT_TRUE(std::regex_match(
      report->audio.detail,
      std::regex(R"(audio offset mean=3\.7\d\ds \(want ~3\) spread=0\.\d{3}s over \d+ gaps)")))
      << report->audio.detail;
  EXPECT_TRUE(report->side_presence.pass);
  EXPECT_FALSE(report->side_ssim.has_value());
  EXPECT_FALSE(report->pass);
}

TEST_F(VerifyMedia, AudioASecondLateFailsTheAudioCheck) {
  // Each silence then lies just inside the match window of its prediction.
  const fs::path final_video = final_with("second-late", {kIntro + 1, false, kFps});
  auto report = verify(tools_, final_video, lecture_.video, geometry_, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_FALSE(report->audio.pass) << report->audio.detail;
  EXPECT_TRUE(std::regex_match(
      report->audio.detail,
      std::regex(R"(audio offset mean=3\.9\d\ds \(want ~3\) spread=0\.\d{3}s over \d+ gaps)")))
      << report->audio.detail;
  EXPECT_FALSE(report->pass);
}

TEST_F(VerifyMedia, BlankPresenterBoxFailsThePresenceCheck) {
  const fs::path final_video = final_with("blank", {kIntro, true, kFps});
  auto report = verify(tools_, final_video, lecture_.video, geometry_, std::nullopt);
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_FALSE(report->side_presence.pass);
  // A blank box has one grey level, so each probe's deviation is exactly zero.
  EXPECT_EQ(report->side_presence.detail,
            "side box grey-level std at 3 probes: [0.0, 0.0, 0.0] (blank if ~0)");
  EXPECT_TRUE(report->audio.pass) << report->audio.detail;
  EXPECT_FALSE(report->pass);
}

TEST_F(VerifyMedia, MissingFinalVideoIsAnError) {
  auto report = verify(tools_, folder_->path() / "none.mp4", lecture_.video, geometry_, side_clip_);
  // silencedetect of a missing file finds nothing; the frame grab then fails.
  ASSERT_FALSE(report.ok());
  // The error text comes from the failing tool run and includes its exit code.
  EXPECT_NE(report.error().text().find("failed (exit code: "), std::string::npos)
      << report.error().text();
}

}  // namespace
}  // namespace vt
