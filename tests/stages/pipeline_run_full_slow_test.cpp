// Full runs on real components: the whisper and sync stand-ins, PDFium, ffmpeg, Node 22 with
// HyperFrames and the headless browser (GSAP served from a local copy on the loopback); the
// second, offline run renders with the renderer's stand-in.
#include <gtest/gtest.h>

#include <set>

#include "pipeline/records/project_paths.h"
#include "pipeline/stages/pipeline_run.h"
#include "tests/stages/pipeline_run_fixture.h"
#include "tests/standins/sync_service.h"
#include "tests/support/loopback_server.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFps = 8;  // keeps the render short; the product's default stays 24
constexpr const char* kBrowser = "/usr/bin/chromium-headless-shell";

std::set<std::string> project_files(const fs::path& project) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(project)) {
    out.insert(fs::relative(e.path(), project).generic_string());
  }
  return out;
}

// Stage starts in order, with the tools' lines folded into the stage they belong to.
std::vector<Stage> stage_sequence(const test::ProgressLog& log) {
  std::vector<Stage> sequence;
  for (const auto& [stage, message] : log.calls) {
    if (sequence.empty() || sequence.back() != stage) sequence.push_back(stage);
  }
  return sequence;
}

TEST(PipelineRunFull, OnlineThenOfflineOnTheSameProject) {
  const fs::path runtime = test::run_test_runtime();
  const fs::path gsap = runtime / "gsap" / "gsap.min.js";
  ASSERT_TRUE(fs::exists(runtime / "pdfium" / "libpdfium.so"));
  ASSERT_TRUE(fs::exists(gsap));
  ASSERT_TRUE(fs::exists(kBrowser));

  test::TempDir lecture_dir;
  test::LectureOptions options;
  options.sentences = 4;
  options.fps = kFps;
  auto lecture = test::make_lecture(lecture_dir.path(), options);
  ASSERT_TRUE(lecture) << lecture.error().text();

  test::PipelineRunSetting s(*lecture);
  test::LoopbackServer gsap_server(gsap.parent_path());
  s.env.set("VT_GSAP_URL", gsap_server.url("/gsap.min.js"));
  for (const char* name : {"HYPERFRAMES_BROWSER_PATH", "PRODUCER_HEADLESS_SHELL_PATH"}) {
    if (std::getenv(name) == nullptr) s.env.set(name, kBrowser);
  }
  s.job.layout.fps = kFps;
  test::SyncService service((test::standins_dir() / "sync_service.py").string());
  s.job.gateway = GatewayConfig{service.base_url() + "/", "token-1", "0.1.0"};

  // ---- online: the stand-in service gives the timing ----
  auto online = s.run();
  ASSERT_TRUE(online) << online.error().text();
  EXPECT_EQ(online->final_mp4, s.project() / "hf" / "renders" / "final.mp4");
  EXPECT_TRUE(fs::exists(online->final_mp4));
  EXPECT_EQ(stage_sequence(s.log),
            (std::vector<Stage>{Stage::transcribe, Stage::slides, Stage::sync, Stage::composition,
                                Stage::cut_segments, Stage::render_base, Stage::composite,
                                Stage::verify, Stage::done}));
  EXPECT_GE(s.log.lines_of(Stage::transcribe), 3u);
  EXPECT_EQ(s.log.calls.back(), (std::pair<Stage, std::string>{Stage::done, "Done."}));
  EXPECT_EQ(service.requests().size(), 1u);

  const std::set<std::string> files = project_files(s.project());
  for (const char* expected :
       {"work/transcript", "work/transcript.json", "work/slides/slide-01.png",
        "work/slides/slide-04.png", "work/palette.json", "work/mapping.json", "hf/index.html",
        "hf/geometry.json", "hf/assets/slide-01.png", "hf/assets/slide-04.png",
        "hf/assets/th_open.mp4", "hf/assets/th_side.mp4", "hf/assets/th_out.mp4",
        "hf/renders/base.mp4", "hf/renders/final.mp4"}) {
    EXPECT_TRUE(files.count(expected)) << expected;
  }
  EXPECT_FALSE(files.count("work/slides/slide-05.png"));
  auto stored = read_mapping(test::read_all(mapping_json_path(s.project())));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text, s.job.text);
  const std::string transcript = test::read_all(s.work() / "transcript.json");

  // ---- offline on the same project: stored timing and transcript are reused ----
  // What this run checks comes before the render, so the renderer's stand-in renders it.
  s.env.set("VT_HYPERFRAMES_DIR", test::renderer_stand_in(s.root / "renderer").string());
  s.job.gateway.reset();
  s.job.text = TextOverrides{};
  s.job.text.brand = "Offline brand";
  s.log.calls.clear();
  auto offline = s.run();
  ASSERT_TRUE(offline) << offline.error().text();
  EXPECT_EQ(s.log.calls[1],
            (std::pair<Stage, std::string>{Stage::slides, std::string(kSlidesMessage)}));
  EXPECT_EQ(s.log.calls[2],
            (std::pair<Stage, std::string>{Stage::sync, std::string(kOfflineSyncMessage)}));
  EXPECT_EQ(s.log.calls.back().first, Stage::done);
  EXPECT_EQ(s.whisper_runs(), 1u);
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(test::read_all(s.work() / "transcript.json"), transcript);
  auto restored = read_mapping(test::read_all(mapping_json_path(s.project())));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->text, s.job.text);
  EXPECT_EQ(restored->slides, stored->slides);
  EXPECT_EQ(restored->opener_end, stored->opener_end);
}

}  // namespace
}  // namespace vt
