// A finished project under faults injected for real during a re-render: the composite's ffmpeg
// killed, the file system filling up during the composite, and SIGKILL of the driver's whole
// process tree (or of the driver alone) in the middle of a stage. After each, the earlier
// final.mp4 reads back byte for byte, every clip and the base video are whole videos, and the
// next re-render succeeds and leaves no partial file. A driver killed alone leaves no program it
// started running 2 s later.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/stages/standin_rerender_fixture.h"
#include "tests/support/faults.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Children of this process whose argument list holds `needle`.
std::vector<pid_t> children_with_argument(const std::string& needle) {
  std::vector<pid_t> found;
  for (pid_t pid : all_pids()) {
    pid_t ppid = 0;
    bool ended = false;
    if (!test::process_parent(pid, ppid, ended) || ppid != ::getpid()) continue;
    const std::string cmdline = test::read_all(fs::path("/proc") / std::to_string(pid) / "cmdline");
    if (cmdline.find(needle) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Those of `started` still running after `grace` (or as soon as none is); this process reaps the
// ones it adopted.
std::vector<std::string> still_running(const std::vector<std::pair<pid_t, std::string>>& started,
                                       std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    std::vector<std::string> left;
    for (const auto& [pid, cmdline] : started) {
      ::waitpid(pid, nullptr, WNOHANG);
      pid_t ppid = 0;
      bool ended = false;
      if (test::process_parent(pid, ppid, ended) && !ended) left.push_back(cmdline);
    }
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

enum class Fault { tool_killed, disk_full, tree_killed, driver_killed };

struct Row {
  const char* name;
  Fault fault;
  Stage stage;  // the stage during which the fault strikes
};

const Row kRows[] = {
    {"CompositesFfmpegKilled", Fault::tool_killed, Stage::composite},
    {"FileSystemFullDuringTheComposite", Fault::disk_full, Stage::composite},
    {"TreeKilledWhileTheClipsAreCut", Fault::tree_killed, Stage::cut_segments},
    {"TreeKilledDuringTheBaseRender", Fault::tree_killed, Stage::render_base},
    {"TreeKilledDuringTheComposite", Fault::tree_killed, Stage::composite},
    {"DriverAloneKilledWhileTheClipsAreCut", Fault::driver_killed, Stage::cut_segments},
    {"DriverAloneKilledDuringTheBaseRender", Fault::driver_killed, Stage::render_base},
    {"DriverAloneKilledDuringTheComposite", Fault::driver_killed, Stage::composite},
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// One row per test: a finished project, the fault during a re-render, then the next re-render.
class FinalVideoFaults : public test::StandInRerender, public ::testing::WithParamInterface<Row> {
 protected:
  // Notes the sizes of the stage's outputs before a run.
  void note_outputs(Stage stage) {
    sizes_.clear();
    for (const fs::path& output : outputs_of(stage)) sizes_.push_back(size_of(output));
  }
  // Whether a tool of the stage is writing: one of its partial files holds something, or (were
  // the outputs written in place) an output is no longer what it was.
  bool stage_writing(Stage stage) const {
    if (test::partial_being_written(outputs_of(stage))) return true;
    const std::vector<fs::path> outputs = outputs_of(stage);
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (size_of(outputs[i]) != sizes_[i]) return true;
    }
    return false;
  }
  static uintmax_t size_of(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
  }

  // The driver in its own process group, killed once `stage` is reported and one of its partial
  // files is being written. Returns the stages the driver reported.
  std::vector<std::string> kill_driver_during(Stage stage, bool whole_tree) {
    const fs::path log = root / "driver.log";
    fs::remove(log);
    test::DriverProcess driver(VT_STAGE_DRIVER, rerender_args(log), root / "driver.out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool killed = false;
    while (!killed && driver.running() && std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> starts = test::logged_starts(log);
      if (!starts.empty() && starts.back() == stage_name(stage) && stage_writing(stage)) {
        const std::vector<std::pair<pid_t, std::string>> started =
            test::processes_below(driver.pid());
        EXPECT_FALSE(started.empty());
        const test::DriverProcess::End end = whole_tree ? driver.kill_tree() : driver.kill_alone();
        EXPECT_EQ(end.signal, SIGKILL) << end.out;
        // Killed alone, as the application can be, what it started ends as well: the tool, what
        // the tool started, and the guard that ends them.
        for (const std::string& cmdline : still_running(started, std::chrono::seconds(2))) {
          ADD_FAILURE() << "still running 2 s after the kill: " << cmdline;
        }
        killed = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(killed) << "the driver ended before the fault: "
                        << test::read_all(root / "driver.out");
    return test::logged_starts(log);
  }

  // Every output of the finishing stages reads as a whole video of its length: an earlier one
  // or one this run completed, never one cut off.
  void expect_outputs_whole() const {
    const Mapping mapping = test::test_mapping(lecture_->duration);
    const std::pair<fs::path, double> lengths[] = {
        {outputs_of(Stage::cut_segments)[0], mapping.opener_end},
        {outputs_of(Stage::cut_segments)[1], mapping.outro_start - mapping.opener_end},
        {outputs_of(Stage::cut_segments)[2], lecture_->duration - mapping.outro_start},
        {outputs_of(Stage::render_base)[0], total()},
        {outputs_of(Stage::composite)[0], total()},
    };
    for (const auto& [output, length] : lengths) {
      auto duration = probe_duration(test::ffprobe_path(), output);
      ASSERT_TRUE(duration.ok()) << duration.error().text();
      EXPECT_NEAR(*duration, length, 0.6) << output.filename();
    }
  }

  std::vector<uintmax_t> sizes_;
};

TEST_P(FinalVideoFaults, TheEarlierFinalVideoStaysWholeAndTheNextRerenderSucceeds) {
  const Row& row = GetParam();
  // For the full file system, the renders folder is a small file system of its own.
  std::unique_ptr<test::SmallTmpfs> disk;
  if (row.fault == Fault::disk_full) {
    disk = std::make_unique<test::SmallTmpfs>(project / "hf" / "renders", 48u << 20);
    if (!disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
  }
  auto first = rerender();
  ASSERT_TRUE(first.ok()) << first.error().text();
  const fs::path final_mp4 = final_video_path(project);
  const std::string earlier = test::read_all(final_mp4);
  ASSERT_GT(earlier.size(), 1000u);
  note_outputs(row.stage);

  switch (row.fault) {
    case Fault::tool_killed: {
      // A watcher kills the ffmpeg that writes the final video.
      std::atomic<bool> done{false};
      std::atomic<int> kills{0};
      std::thread watcher([&] {
        while (!done && kills == 0) {
          if (stage_writing(row.stage)) {
            for (pid_t pid : children_with_argument(final_mp4.filename().string())) {
              if (::kill(pid, SIGKILL) == 0) ++kills;
            }
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
      auto run = rerender();
      done = true;
      watcher.join();
      ASSERT_EQ(kills, 1);
      ASSERT_FALSE(run.ok());
      EXPECT_NE(run.error().text().find(" failed (signal: 9 (SIGKILL)):\n"), std::string::npos)
          << run.error().text();
      // The failed run removed its own partial file.
      EXPECT_EQ(all_partials(), std::vector<fs::path>{});
      break;
    }
    case Fault::disk_full: {
      auto run = rerender([&](Stage stage, std::string_view message) {
        if (stage == row.stage && message == stage_message(stage)) disk->fill();
      });
      ASSERT_FALSE(run.ok());
      EXPECT_NE(run.error().text().find("No space left on device"), std::string::npos)
          << run.error().text();
      EXPECT_EQ(all_partials(), std::vector<fs::path>{});
      disk->drain();
      break;
    }
    case Fault::tree_killed:
    case Fault::driver_killed: {
      const std::vector<std::string> starts =
          kill_driver_during(row.stage, row.fault == Fault::tree_killed);
      ASSERT_FALSE(starts.empty());
      EXPECT_EQ(starts.back(), stage_name(row.stage));
      break;
    }
  }
  EXPECT_TRUE(test::read_all(final_mp4) == earlier) << "the earlier final video was changed";
  expect_outputs_whole();

  test::ProgressLog log;
  auto next = rerender(log.callback());
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_EQ(log.calls.back(), (std::pair<Stage, std::string>{Stage::done, "Done."}));
  EXPECT_EQ(all_partials(), std::vector<fs::path>{});
  expect_outputs_whole();
}

INSTANTIATE_TEST_SUITE_P(Faults, FinalVideoFaults, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace vt
