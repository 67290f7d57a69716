#include "pipeline/stages/finish.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "pipeline/render/base_render.h"
#include "tests/stages/finish_fixture.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFps = 6;

// Pins each stage's number, name and message exactly as progress reports carry them.
TEST(StageNames, NamesAndMessagesInOrder) {
  struct Case {
    Stage stage;
    int number;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {Stage::transcribe, 0, "transcribe", "Transcribing lecture audio\u2026"},
      {Stage::slides, 1, "slides", "Rendering slides and sampling the deck's palette\u2026"},
      {Stage::sync, 2, "sync", "Syncing slides to speech with AI\u2026"},
      {Stage::composition, 3, "composition", "Building the video composition\u2026"},
      {Stage::cut_segments, 4, "cut_segments", "Cutting presenter segments\u2026"},
      {Stage::render_base, 5, "render_base",
       "Rendering the base video (this is the long step)\u2026"},
      {Stage::composite, 6, "composite",
       "Compositing presenter and restoring original audio\u2026"},
      {Stage::verify, 7, "verify", "Verifying audio/video sync\u2026"},
      {Stage::done, 8, "done", "Done."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.stage), c.number);
    EXPECT_EQ(stage_name(c.stage), c.name);
    EXPECT_EQ(stage_message(c.stage), c.message);
  }
  // The offline-sync message is a text of its own and not a row of the stage table.
  EXPECT_EQ(kOfflineSyncMessage, "Using existing mapping.json (offline mode)\u2026");
  // The ellipsis is the single character U+2026, three bytes in UTF-8.
  EXPECT_EQ(kCompositionMessage.substr(kCompositionMessage.size() - 3), "\xE2\x80\xA6");
}

// Every stage from the first to `done` has its one row, in stage order, with a name of its own;
// the name and the message are read from it.
TEST(StageNames, EveryStageHasItsRow) {
  // One past the number of done, so with done at 8 there are 9 stages.
  constexpr int kStages = static_cast<int>(Stage::done) + 1;
  // A stage added to the enum without a row in kStageRows makes this size check fail.
  ASSERT_EQ(std::size(kStageRows), static_cast<size_t>(kStages));
  std::set<std::string_view> names;
  for (int number = 0; number < kStages; ++number) {
    const StageRow& row = kStageRows[number];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<int>(row.stage), number);
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.message.empty());
    // insert returns false as its second member when the name is already in the set, which catches
    // a duplicate name.
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    EXPECT_EQ(stage_name(static_cast<Stage>(number)), row.name);
    EXPECT_EQ(stage_message(static_cast<Stage>(number)), row.message);
  }
  EXPECT_EQ(stage_name(static_cast<Stage>(kStages)), "");  // past the last: no row
  EXPECT_EQ(stage_message(static_cast<Stage>(kStages)), "");
}

// Each forwarded line becomes exactly one render_base call with its text unchanged, including the
// "@hf-progress" lines.
TEST(ForwardRenderLine, ReportsEachLineUnderRenderBase) {
  test::ProgressLog log;
  const ProgressCallback progress = log.callback();
  const LineCallback forward = forward_render_line(progress);
  forward("@hf-progress {\"frame\":3}");
  forward("[INFO] done");
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0],
            (std::pair<Stage, std::string>{Stage::render_base, "@hf-progress {\"frame\":3}"}));
  EXPECT_EQ(log.calls[1], (std::pair<Stage, std::string>{Stage::render_base, "[INFO] done"}));
}

TEST(ForwardPercent, WholePercentagesAtMostOnceASecondAndOnlyWhenTheyChange) {
  using std::chrono::milliseconds;
  // A fixed start an hour past the clock's epoch; the clock given to forward_percent returns
  // `now`, so the test advances time by hand.
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  struct Step {
    int at_ms;  // since the callback was made
    double share;
    const char* reported;  // none when nothing is reported
  };
  // Worked through: at 1000 ms a share of 0.129 is 12.9% and is reported as "12%". At 1500 ms, 50%
  // is withheld because only 500 ms have passed since that report. At 2100 ms, 0.129 is again 12%,
  // unchanged, so nothing is sent.
  const Step steps[] = {
      {200, 0.10, nullptr},    // within the first second of the stage
      {1000, 0.004, nullptr},  // 0%: what the stage's own message says already
      {1000, 0.129, "12%"},    // whole percentages, cut down
      {1500, 0.50, nullptr},   // half a second after the last report
      {2100, 0.129, nullptr},  // unchanged since the last report
      {2100, 0.43, "43%"},    {2400, 0.45, nullptr},
      {3100, 1.2, "100%"},  // shares beyond the end count as the end
      {9000, 1.0, nullptr},
  };
  test::ProgressLog log;
  const ProgressCallback progress = log.callback();
  auto now = start;
  // at_ms counts from `start`, the time at which this callback is made.
  const ShareCallback forward = forward_percent(progress, Stage::composite, [&now] { return now; });
  std::vector<std::pair<Stage, std::string>> expected;
  for (const Step& step : steps) {
    now = start + milliseconds(step.at_ms);
    forward(step.share);
    // After every step the whole log is compared with the expected list, which grows only on steps
    // that report. An extra or a missing report therefore fails at the step that caused it.
    if (step.reported) {
      expected.emplace_back(
          Stage::composite,
          "Compositing presenter and restoring original audio\u2026 " + std::string(step.reported));
    }
    EXPECT_EQ(log.calls, expected) << step.at_ms << " ms, share " << step.share;
  }
  // Example of the format: the stage's message, one space, then the whole number followed by "%".
  EXPECT_EQ(percent_message(Stage::cut_segments, 7), "Cutting presenter segments\u2026 7%");
}

// Mixed entries: a folder named nested.png, an upper-case extension, a text file, a bare ".png", a
// ".bak" suffix, and numbered names whose text order differs from their numeric order.
class SlideListing : public ::testing::Test {
 protected:
  test::TempDir root;
  fs::path slides = root.path() / "slides";
  void SetUp() override {
    fs::create_directories(slides / "nested.png");
    for (const char* name : {"slide-01.png", "slide-02.PNG", "notes.txt", ".png",
                             "slide-03.png.bak", "slide-10.png", "slide-100.png", "slide-11.png"}) {
      std::ofstream(slides / name) << "x";
    }
  }
};

// "slide-02.PNG", ".png", "notes.txt" and "slide-03.png.bak" are dropped, while the folder is
// kept. The result is sorted here because the listing's own order is not asserted; path order puts
// slide-10 before slide-100 before slide-11.
TEST_F(SlideListing, TakesLowerCasePngEntriesOfAnyKind) {
  auto listed = list_slide_pngs(slides);
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (std::vector<fs::path>{slides / "nested.png", slides / "slide-01.png",
                                            slides / "slide-10.png", slides / "slide-100.png",
                                            slides / "slide-11.png"}));
}

TEST_F(SlideListing, MissingFolderIsTheOsError) {
  auto listed = list_slide_pngs(root.path() / "none");
  ASSERT_FALSE(listed.ok());
  // The error text is the OS message followed by its errno, 2 for a missing entry.
  EXPECT_EQ(listed.error().text(), "No such file or directory (os error 2)");
}

// Only each path's file name is kept, placed under "work/slides/". The byte 0xFF, not valid UTF-8,
// comes out as U+FFFD.
TEST(SlidePngNames, PrefixTheBareFileName) {
  EXPECT_EQ(slide_png_names({"/p/work/slides/slide-01.png", "elsewhere/deep/slide-10.png",
                             "slide-2.png", std::string("/p/bad-\xff.png")}),
            (std::vector<std::string>{"work/slides/slide-01.png", "work/slides/slide-10.png",
                                      "work/slides/slide-2.png", "work/slides/bad-\uFFFD.png"}));
  EXPECT_TRUE(slide_png_names({}).empty());
}

// A project with a short lecture; the tools come from the environment, the renderer is a shell
// script run in Node's place that copies a base video made beforehand.
class Rerender : public ::testing::Test {
 protected:
  // The lecture is made once and shared by every test of the suite, while each test gets its own
  // root, project and environment.
  static void SetUpTestSuite() {
    // Allocated with new so that it outlives each test; TearDownTestSuite deletes it and removes
    // the lecture with it.
    folder_ = new test::TempDir();
    test::LectureOptions options;
    options.sentences = 14;
    options.fps = kFps;
    auto lecture = test::make_lecture(folder_->path() / "lecture", options);
    ASSERT_TRUE(lecture.ok()) << lecture.error().text();
    lecture_ = *lecture;
  }
  static void TearDownTestSuite() { delete folder_; }

  // ScopedEnv restores these variables after each test. With VT_NODE set to /bin/sh, the entry
  // under VT_HYPERFRAMES_DIR is run by the shell.
  void SetUp() override {
    env.set("FFMPEG", test::ffmpeg_path().string());
    env.set("FFPROBE", test::ffprobe_path().string());
    env.set("VT_WHISPER", "/bin/true");
    env.set("VT_NODE", "/bin/sh");
    env.set("VT_HYPERFRAMES_DIR", (root.path() / "hyperframes").string());
    env.set("VT_RUNTIME_DIR", (root.path() / "runtime").string());
    job.video = lecture_.video;
    job.layout = default_layout();
    job.layout.fps = kFps;
    // This header must not reach the page: EditedStartsAreRenderedWithTheStoredTexts expects the
    // stored header instead.
    job.text.header = "Header of the arguments";
  }

  // The stand-in renderer: prints two lines and writes `base` to the output path.
  void install_renderer(const fs::path& base) {
    const fs::path entry = root.path() / "hyperframes" / "node_modules" / ".bin" / "hyperframes";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "echo 'frame 1/2'\necho '[INFO] encoding' >&2\ncp '" << base.string()
                         << "' \"$9\"\n";
  }

  // A base video of the composition's length: a flat 1920x1080 picture without sound.
  fs::path make_base(double total) {
    // side_start and side_end both lie past `total`, outside the video's length; blank_box keeps
    // the picture flat.
    const fs::path base = root.path() / "base-stand-in.mp4";
    Geometry g;
    g.intro = 0;
    g.side_start = total + 1;
    g.side_end = total + 2;
    g.total = total;
    g.side_box = SideBox{55, 180, 480, 720, 0.43};
    test::FinalOptions options;
    options.blank_box = true;
    options.fps = kFps;
    const Status made = test::make_final(base, lecture_.video, g, options);
    EXPECT_TRUE(made.ok()) << made.error().text();
    return base;
  }

  static test::TempDir* folder_;
  static test::Lecture lecture_;
  test::TempDir root;
  fs::path project = root.path() / "project";
  test::ScopedEnv env;
  JobConfig job;
  test::ProgressLog log;
};

// Definitions of the suite's static members; folder_ stays null until SetUpTestSuite runs.
test::TempDir* Rerender::folder_ = nullptr;
test::Lecture Rerender::lecture_;

// With no mapping the run fails before any stage is reported, so the records are read before the
// first progress call.
TEST_F(Rerender, WithoutMappingFailsWithTheBareOsTextAndReportsNothing) {
  fs::create_directories(project / "work" / "slides");
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");
  EXPECT_TRUE(log.calls.empty());
}

// Tools are resolved before the project is read: the project does not even exist here, yet the
// FFMPEG error comes first.
TEST_F(Rerender, ToolsAreResolvedFirst) {
  env.set("FFMPEG", (root.path() / "no-ffmpeg").string());
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "FFMPEG is set but does not exist: " + (root.path() / "no-ffmpeg").string());
  EXPECT_TRUE(log.calls.empty());
}

// Each broken record is written onto a fresh project, and the error is the JSON reader's text.
// Both texts are 20 characters long, so the errors point to column 20, their end.
TEST_F(Rerender, MalformedStoredRecordsFailWithTheReadersError) {
  test::write_project(project, test::test_mapping(lecture_.duration));
  ASSERT_TRUE(write_file(mapping_json_path(project), "{\"intro_seconds\": 3}").ok());
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "missing field `opener_end` at line 1 column 20");

  test::write_project(project, test::test_mapping(lecture_.duration));
  ASSERT_TRUE(write_file(palette_json_path(project), "{\"slide_bg\": \"light\"").ok());
  result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "EOF while parsing an object at line 1 column 20");
  // Neither failure reported a stage, because the records are read before the first report.
  EXPECT_TRUE(log.calls.empty());
}

// The listing takes a folder named like a slide (see TakesLowerCasePngEntriesOfAnyKind). Reading
// it fails with EISDIR, 21, during composition, before index.html is written.
TEST_F(Rerender, AFolderNamedLikeASlideEndsTheRunAfterTheCompositionStage) {
  test::write_project(project, test::test_mapping(lecture_.duration));
  fs::create_directories(project / "work" / "slides" / "slide-00.png");
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "Is a directory (os error 21)");
  EXPECT_EQ(log.stage_starts(), std::vector<Stage>{Stage::composition});
  EXPECT_FALSE(fs::exists(project / "hf" / "index.html"));
}

// The recording is missing, so cutting the clips fails with ffmpeg's exit code. Files the
// composition stage had already written are kept.
TEST_F(Rerender, AFailingStageIsTheLastReported) {
  test::write_project(project, test::test_mapping(lecture_.duration));
  job.video = root.path() / "moved-away.mp4";
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(log.stage_starts(), (std::vector<Stage>{Stage::composition, Stage::cut_segments}));
  EXPECT_NE(result.error().text().find("failed (exit code: "), std::string::npos);
  // Files written before the failure stay.
  EXPECT_TRUE(fs::exists(project / "hf" / "index.html"));
  EXPECT_TRUE(fs::exists(project / "hf" / "assets" / "slide-03.png"));
}

TEST_F(Rerender, EditedStartsAreRenderedWithTheStoredTexts) {
  Mapping mapping = test::test_mapping(lecture_.duration);
  test::write_project(project, mapping);
  // As after write_mapping: new starts, keys sorted, texts as stored.
  mapping.slides[2].start = 20.25;
  mapping.slides[3].start = 41.5;
  ASSERT_TRUE(write_file(mapping_json_path(project), mapping_to_json(mapping)).ok());
  const std::string stored_mapping = test::read_all(mapping_json_path(project));
  const std::string stored_palette = test::read_all(palette_json_path(project));
  const std::string stored_slide = test::read_all(project / "work" / "slides" / "slide-02.png");

  const double total = mapping.intro_seconds + lecture_.duration;
  install_renderer(make_base(total));
  // ffmpeg starts a second late whenever it is to report its position, so that the clips and
  // the composite are sure to show a percentage.
  const fs::path late_ffmpeg =
      root.write("late-ffmpeg",
                 "#!/bin/sh\ncase \" $* \" in *\" -progress \"*) sleep 1.1;; esac\nexec '" +
                     test::ffmpeg_path().string() + "' \"$@\"\n",
                 true);
  env.set("FFMPEG", late_ffmpeg.string());
  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_TRUE(result.ok()) << result.error().text();

  EXPECT_EQ(log.stage_starts(),
            (std::vector<Stage>{Stage::composition, Stage::cut_segments, Stage::render_base,
                                Stage::composite, Stage::verify, Stage::done}));
  EXPECT_EQ(log.lines_of(Stage::render_base), 2u);
  // Between its start and the next stage, a stage with a percentage reports only
  // "{its message} {N}%", N rising; the other stages report nothing more.
  for (Stage stage : {Stage::composition, Stage::cut_segments, Stage::composite, Stage::verify}) {
    const std::string prefix = std::string(stage_message(stage)) + " ";
    std::vector<int> percents;
    for (const auto& [s, message] : log.calls) {
      if (s != stage || message == stage_message(stage)) continue;
      ASSERT_TRUE(message.starts_with(prefix) && message.ends_with("%")) << message;
      // Strips the prefix and the trailing "%": "Cutting presenter segments… 37%" gives "37".
      const std::string number = message.substr(prefix.size(), message.size() - prefix.size() - 1);
      ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << message;
      percents.push_back(std::stoi(number));
    }
    // Only the clip cutting and the composite are expected to show percentages.
    const bool shows_percent = stage == Stage::cut_segments || stage == Stage::composite;
    EXPECT_EQ(!percents.empty(), shows_percent) << stage_name(stage);
    for (size_t i = 0; i < percents.size(); ++i) {
      // The first percentage must be above 0 and each later one above the one before, never more
      // than 100.
      EXPECT_GT(percents[i], i == 0 ? 0 : percents[i - 1]) << stage_name(stage);
      EXPECT_LE(percents[i], 100) << stage_name(stage);
    }
  }
  EXPECT_EQ(log.calls.back(), (std::pair<Stage, std::string>{Stage::done, "Done."}));

  const std::string page = test::read_all(project / "hf" / "index.html");
  EXPECT_NE(page.find("data-start=\"23.25\""), std::string::npos);  // 20.25 + intro 3
  EXPECT_NE(page.find("data-start=\"44.5\""), std::string::npos);
  EXPECT_NE(page.find("PHY 101 Stored header"), std::string::npos);
  // The header set in the job's arguments is ignored in favour of the stored one.
  EXPECT_EQ(page.find("Header of the arguments"), std::string::npos);
  const std::string geometry = test::read_all(project / "hf" / "geometry.json");
  EXPECT_NE(geometry.find("\"intro\": 3.0"), std::string::npos) << geometry;

  EXPECT_EQ(result->final_mp4, project / "hf" / "renders" / "final.mp4");
  EXPECT_TRUE(fs::exists(result->final_mp4));
  for (const char* clip :
       {"th_open.mp4", "th_side.mp4", "th_out.mp4", "slide-01.png", "slide-04.png"}) {
    EXPECT_TRUE(fs::exists(project / "hf" / "assets" / clip)) << clip;
  }
  // The stand-in base has a flat picture, but the presenter box is laid in by the composite.
  EXPECT_TRUE(result->verify.side_presence.pass) << result->verify.side_presence.detail;
  EXPECT_TRUE(result->verify.audio.pass) << result->verify.audio.detail;
  ASSERT_TRUE(result->verify.side_ssim.has_value());
  EXPECT_TRUE(result->verify.side_ssim->pass) << result->verify.side_ssim->detail;
  EXPECT_TRUE(result->verify.pass);

  // The project's stored records and images are never changed.
  EXPECT_EQ(test::read_all(mapping_json_path(project)), stored_mapping);
  EXPECT_EQ(test::read_all(palette_json_path(project)), stored_palette);
  EXPECT_EQ(test::read_all(project / "work" / "slides" / "slide-02.png"), stored_slide);
}

// The renderer exits 0 without writing anything. The earlier base.mp4 must neither count as this
// run's output nor be overwritten.
TEST_F(Rerender, ARendererThatWritesNothingFailsAlthoughAnEarlierBaseVideoIsThere) {
  test::write_project(project, test::test_mapping(lecture_.duration));
  const fs::path base = project / "hf" / "renders" / "base.mp4";
  fs::create_directories(base.parent_path());
  std::ofstream(base) << "an earlier base video";
  const fs::path entry = root.path() / "hyperframes" / "node_modules" / ".bin" / "hyperframes";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "echo 'rendered nothing'\nexit 0\n";

  auto result = rerender_from_mapping(project, job, log.callback());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "HyperFrames reported success but base.mp4 is missing");
  EXPECT_EQ(log.stage_starts(),
            (std::vector<Stage>{Stage::composition, Stage::cut_segments, Stage::render_base}));
  EXPECT_EQ(test::read_all(base), "an earlier base video");
  EXPECT_FALSE(fs::exists(project / "hf" / "renders" / "final.mp4"));
}

// An empty slide list still lets composition write index.html, with no slide image copied. The run
// fails later only because the recording is missing.
TEST_F(Rerender, EmptySlideListIsNoError) {
  Mapping mapping = test::test_mapping(lecture_.duration);
  test::write_project(project, mapping);
  auto tools = resolve_tools();
  ASSERT_TRUE(tools.ok());
  job.video = root.path() / "moved-away.mp4";
  auto result =
      finish_from_mapping(project, job, *tools, mapping, test::test_palette(), {}, log.callback());
  ASSERT_FALSE(result.ok());  // the missing recording stops the clips
  EXPECT_TRUE(fs::exists(project / "hf" / "index.html"));
  EXPECT_FALSE(fs::exists(project / "hf" / "assets" / "slide-01.png"));
  EXPECT_EQ(log.stage_starts(), (std::vector<Stage>{Stage::composition, Stage::cut_segments}));
}

}  // namespace
}  // namespace vt
