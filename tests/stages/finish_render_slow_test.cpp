// The whole re-render on real components: ffmpeg, Node 22 with HyperFrames and the headless
// browser, GSAP served from a local copy on the loopback interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pipeline/stages/finish.h"
#include "pipeline/tools/tools.h"
#include "tests/stages/finish_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// A low frame rate keeps the render short; the product's default stays 24.
constexpr uint32_t kFps = 6;
constexpr const char* kBrowser = "/usr/bin/chromium-headless-shell";

// Returns VT_TEST_RUNTIME when it is set and non-empty, otherwise ".runtime" relative to the
// working directory; an empty value counts as unset.
fs::path test_runtime() {
  const char* value = std::getenv("VT_TEST_RUNTIME");
  return value != nullptr && *value != '\0' ? fs::path(value) : fs::path(".runtime");
}

// Every component is checked up front, so a missing runtime fails at once with the missing path in
// the message instead of failing deep inside a stage.
TEST(RerenderWithHyperFrames, RendersCompositesAndVerifiesASyntheticLecture) {
  const fs::path runtime = test_runtime();
  const fs::path node = runtime / "node" / "bin" / "node";
  const fs::path hyperframes = runtime / "hyperframes";
  const fs::path gsap = runtime / "gsap" / "gsap.min.js";
  ASSERT_TRUE(fs::exists(node)) << node;
  ASSERT_TRUE(fs::exists(hyperframes / "node_modules" / ".bin" / "hyperframes")) << hyperframes;
  ASSERT_TRUE(fs::exists(gsap)) << gsap;
  ASSERT_TRUE(fs::exists(kBrowser));

  // Locals are destroyed in reverse order: the environment is restored first, then the server
  // stops, and the temporary folder goes last.
  test::TempDir root;
  // Serves the folder that holds gsap.min.js; the checks at the end confirm that the page names
  // this URL and that at least one request reached the server.
  test::LoopbackServer gsap_server(gsap.parent_path());
  test::ScopedEnv env;
  env.set("FFMPEG", test::ffmpeg_path().string());
  env.set("FFPROBE", test::ffprobe_path().string());
  env.set("VT_WHISPER", "/bin/true");  // resolved but not used by a re-render
  env.set("VT_NODE", node.string());
  env.set("VT_HYPERFRAMES_DIR", hyperframes.string());
  // The runtime folder lies under the temporary root, so each run starts without one and it is
  // removed with the root.
  env.set("VT_RUNTIME_DIR", (root.path() / "runtime").string());
  env.set("VT_GSAP_URL", gsap_server.url("/gsap.min.js"));
  // A browser path the caller already set is kept; only a variable that is unset gets kBrowser.
  for (const char* name : {"HYPERFRAMES_BROWSER_PATH", "PRODUCER_HEADLESS_SHELL_PATH"}) {
    if (std::getenv(name) == nullptr) env.set(name, kBrowser);
  }

  test::LectureOptions options;
  options.fps = kFps;
  auto lecture = test::make_lecture(root.path() / "lecture", options);
  ASSERT_TRUE(lecture.ok()) << lecture.error().text();
  const fs::path project = root.path() / "project";
  // The same mapping is stored as the project and later gives the expected length, intro_seconds
  // plus the lecture's duration.
  const Mapping mapping = test::test_mapping(lecture->duration);
  test::write_project(project, mapping);

  JobConfig job;
  job.video = lecture->video;
  job.layout = default_layout();
  job.layout.fps = kFps;
  test::ProgressLog log;
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_TRUE(result.ok()) << result.error().text();

  // Stages 3 to 8 in order, the renderer's lines between 5 and 6, nothing after "Done.".
  EXPECT_EQ(log.stage_starts(),
            (std::vector<Stage>{Stage::composition, Stage::cut_segments, Stage::render_base,
                                Stage::composite, Stage::verify, Stage::done}));
  EXPECT_GT(log.lines_of(Stage::render_base), 0u);
  // Collapses consecutive calls of one stage into a single entry. For example, composition, cut,
  // cut, render, render, composite becomes composition, cut, render, composite. Equality with
  // stage_starts therefore fails if a stage reports again after a later stage began.
  std::vector<Stage> sequence;
  for (const auto& [stage, message] : log.calls) {
    if (sequence.empty() || sequence.back() != stage) sequence.push_back(stage);
  }
  EXPECT_EQ(sequence, log.stage_starts());
  EXPECT_EQ(log.calls.back(), (std::pair<Stage, std::string>{Stage::done, "Done."}));
  EXPECT_GE(static_cast<int>(gsap_server.requested().size()), 1);

  const VerifyReport& report = result->verify;
  EXPECT_TRUE(report.audio.pass) << report.audio.detail;
  // The audio check must pass, and its detail must not contain "only ".
  EXPECT_EQ(report.audio.detail.find("only "), std::string::npos) << report.audio.detail;
  EXPECT_TRUE(report.side_presence.pass) << report.side_presence.detail;
  // side_ssim is optional in the report, so its presence is asserted before it is read.
  ASSERT_TRUE(report.side_ssim.has_value());
  EXPECT_TRUE(report.side_ssim->pass) << report.side_ssim->detail;
  EXPECT_TRUE(report.pass);
  std::cout << verify_report_to_json(report) << "\n";

  EXPECT_EQ(result->final_mp4, project / "hf" / "renders" / "final.mp4");
  auto duration = probe_duration(test::ffprobe_path(), result->final_mp4);
  ASSERT_TRUE(duration.ok()) << duration.error().text();
  // The final video must last the intro plus the whole lecture, within half a second.
  EXPECT_NEAR(*duration, mapping.intro_seconds + lecture->duration, 0.5);
  EXPECT_TRUE(fs::exists(project / "hf" / "renders" / "base.mp4"));
  EXPECT_NE(test::read_all(project / "hf" / "index.html").find(gsap_server.url("/gsap.min.js")),
            std::string::npos);
}

}  // namespace
}  // namespace vt
