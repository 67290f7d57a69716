// Re-renders of one project with real ffmpeg and the renderer stand-in under the test runtime's
// Node, in this process or in stage-driver processes of their own (driver_process.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/records/project_paths.h"
#include "pipeline/stages/finish.h"
#include "tests/stages/driver_process.h"
#include "tests/stages/finish_fixture.h"
#include "tests/stages/pipeline_run_fixture.h"

namespace vt::test {

// A short lecture shared by the suite; a low frame rate keeps each re-render at a few seconds.
class StandInRerender : public ::testing::Test {
 protected:
  static constexpr uint32_t kFps = 4;

  static void SetUpTestSuite() {
    folder_ = new TempDir();
    LectureOptions options;
    options.sentences = 6;
    options.fps = kFps;
    auto lecture = make_lecture(folder_->path() / "lecture", options);
    ASSERT_TRUE(lecture.ok()) << lecture.error().text();
    lecture_ = new Lecture(*lecture);
  }
  static void TearDownTestSuite() {
    delete lecture_;
    delete folder_;
  }

  void SetUp() override {
    const fs::path node = run_test_runtime() / "node" / "bin" / "node";
    if (!fs::exists(node)) GTEST_SKIP() << "no Node in the test runtime";
    env.set("FFMPEG", ffmpeg_path().string());
    env.set("FFPROBE", ffprobe_path().string());
    env.set("VT_WHISPER", "/bin/true");  // resolved, not used by a re-render
    env.set("VT_NODE", node.string());
    env.set("VT_HYPERFRAMES_DIR", renderer_stand_in(root / "renderer").string());
    env.set("VT_RUNTIME_DIR", (root / "runtime").string());
    job.video = lecture_->video;
    job.layout = default_layout();
    job.layout.fps = kFps;
    write_project(project, test_mapping(lecture_->duration));
  }

  Result<RunOutput> rerender(const ProgressCallback& progress = [](Stage, std::string_view) {}) {
    return rerender_from_mapping(project, job, progress);
  }
  double total() const {
    return test_mapping(lecture_->duration).intro_seconds + lecture_->duration;
  }

  // The driver's arguments for a re-render of the project, logging to `log`.
  std::vector<std::string> rerender_args(const fs::path& log) const {
    return {"rerender", project.string(), lecture_->video.string(), std::to_string(kFps),
            log.string()};
  }

  // The outputs whose partial files are written during `stage`.
  std::vector<fs::path> outputs_of(Stage stage) const {
    const fs::path hf = project / "hf";
    if (stage == Stage::cut_segments) {
      return {composition_path(hf, ProjectEntry::open_clip),
              composition_path(hf, ProjectEntry::side_clip),
              composition_path(hf, ProjectEntry::out_clip)};
    }
    if (stage == Stage::render_base) return {base_video_path(hf)};
    return {final_video_path(project)};
  }
  // Every partial file of the stages' outputs.
  std::vector<fs::path> all_partials() const {
    std::vector<fs::path> found;
    for (Stage stage : {Stage::cut_segments, Stage::render_base, Stage::composite}) {
      for (const fs::path& output : outputs_of(stage)) {
        for (const fs::path& partial : partials_of(output)) found.push_back(partial);
      }
    }
    return found;
  }

  inline static TempDir* folder_ = nullptr;
  inline static Lecture* lecture_ = nullptr;
  TempDir root;
  fs::path project = root / "project";
  ScopedEnv env;
  JobConfig job;
};

}  // namespace vt::test
