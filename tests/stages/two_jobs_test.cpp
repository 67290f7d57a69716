// Two jobs on one project at once, as from two windows: a second re-render or full run started
// while the first works, at several of its stages, is refused at once with a clear error and
// touches nothing; the first goes on and finishes.
#include <gtest/gtest.h>

#include <map>

#include "pipeline/stages/project_lock.h"
#include "tests/stages/standin_rerender_fixture.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

using TwoJobs = test::StandInRerender;

TEST_F(TwoJobs, ASecondJobIsRefusedAtEveryStageOfTheFirstWhichFinishes) {
  const fs::path log = root / "first.log";
  test::DriverProcess driver(VT_STAGE_DRIVER, rerender_args(log), root / "first.out");
  const std::vector<std::vector<std::string>> seconds = {
      rerender_args(root / "second.log"),
      {"run", project.string(), lecture_->video.string(), (root / "deck.pdf").string(),
       std::to_string(kFps), (root / "second.log").string()},
  };
  const auto current_stage = [&] {
    const std::vector<std::string> starts = test::logged_starts(log);
    return starts.empty() ? std::string() : starts.back();
  };
  // How often both kinds of second job were refused within each stage of the first.
  std::map<std::string, int> refused_during;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (driver.running() && std::chrono::steady_clock::now() < deadline) {
    // From its first stage on until it has returned after "done", the first job holds the
    // project.
    const std::string stage = current_stage();
    if (stage.empty() || stage == "done" || refused_during[stage] >= 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    bool both_refused = true;
    for (const auto& args : seconds) {
      fs::remove(root / "second.log");
      test::DriverProcess second(VT_STAGE_DRIVER, args, root / "second.out");
      const test::DriverProcess::End end = second.wait();
      // Only while the first had not finished all through the second's run is it sure to hold.
      if (current_stage() == "done") {
        both_refused = false;
        break;
      }
      EXPECT_EQ(end.code, 1) << args[0] << " during " << stage;
      EXPECT_EQ(end.out, "error: " + std::string(kProjectBusyMessage) + "\n") << args[0];
      EXPECT_EQ(test::read_all(root / "second.log"), "") << args[0] << ": a stage was reported";
      both_refused = both_refused && end.code == 1;
    }
    if (both_refused && current_stage() == stage) ++refused_during[stage];
  }
  const test::DriverProcess::End end = driver.wait();
  EXPECT_EQ(end.out, "ok\n");
  EXPECT_EQ(test::logged_starts(log),
            (std::vector<std::string>{"composition", "cut_segments", "render_base", "composite",
                                      "verify", "done"}));
  // Several offsets were hit: at least the long stages.
  for (const char* stage : {"cut_segments", "render_base", "composite", "verify"}) {
    EXPECT_GE(refused_during[stage], 1) << stage;
  }
  EXPECT_EQ(all_partials(), std::vector<fs::path>{});
  auto duration = probe_duration(test::ffprobe_path(), final_video_path(project));
  ASSERT_TRUE(duration.ok()) << duration.error().text();
  EXPECT_NEAR(*duration, total(), 0.5);

  // Once the first has ended, the project is free again.
  auto next = rerender();
  EXPECT_TRUE(next.ok()) << next.error().text();
}

}  // namespace
}  // namespace vt
