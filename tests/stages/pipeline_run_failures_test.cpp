// The full run up to the finishing stages: what is reported, written and returned on the way,
// and how failures end it. The finishing stages are stopped at their first step by a file
// standing where the composition folder belongs.
#include <gtest/gtest.h>

#include "pipeline/records/project_paths.h"
#include "pipeline/stages/pipeline_run.h"
#include "pipeline/transcribe/transcribe.h"
#include "tests/stages/pipeline_run_fixture.h"
#include "tests/standins/sync_service.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using Starts = std::vector<std::pair<Stage, std::string>>;

// The starts expected from any run that gets past transcribe and slides: one per stage, in this
// order, each with its stage's message. Later expectations extend it through with().
const Starts kThroughSlides = {{Stage::transcribe, std::string(kTranscribeMessage)},
                               {Stage::slides, std::string(kSlidesMessage)}};

// Each test gets a fresh PipelineRunSetting in s_ from FullRunTest::SetUp, so tests share only the
// suite's lecture.
class PipelineRunFront : public test::FullRunTest {
 protected:
  // A file where hf belongs: the finishing stages fail at once after reporting stage 3.
  void block_finishing() {
    fs::create_directories(s_->project());
    // With this plain file in the project root, the last start reported is the composition stage,
    // and everything the earlier stages write is already on disk.
    std::ofstream(s_->project() / "hf") << "blocker";
  }
  // Takes starts by value, so the shared kThroughSlides is copied and never altered. The extra
  // starts are appended in order: with(kThroughSlides, {sync}) gives three entries.
  static Starts with(Starts starts, std::initializer_list<std::pair<Stage, std::string>> more) {
    starts.insert(starts.end(), more.begin(), more.end());
    return starts;
  }
};

// The tool check comes first. A VT_WHISPER path that does not exist fails before any progress call
// and before the project folder exists.
TEST_F(PipelineRunFront, MissingToolsEndTheRunBeforeAnythingIsReportedOrCreated) {
  s_->env.set("VT_WHISPER", (s_->root / "nowhere" / "whisper").string());
  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "VT_WHISPER is set but does not exist: " + (s_->root / "nowhere" / "whisper").string());
  EXPECT_TRUE(s_->log.calls.empty());
  EXPECT_FALSE(fs::exists(s_->project()));
}

// With no gateway in the job and no stored mapping, transcribe and slides complete and the offline
// sync start is reported. The run then fails, and everything written before the failure stays.
TEST_F(PipelineRunFront, OfflineWithoutMappingFailsAfterWritingTranscriptSlidesAndPalette) {
  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "no gateway configured and no work/mapping.json present: No such file or directory "
            "(os error 2)");
  EXPECT_EQ(s_->log.starts(),
            with(kThroughSlides, {{Stage::sync, std::string(kOfflineSyncMessage)}}));
  // The whisper stand-in's lines arrive as stage 0 messages, between the stage 0 and 1 starts.
  EXPECT_GE(s_->log.lines_of(Stage::transcribe), 3u);
  EXPECT_EQ(s_->log.calls[1].first, Stage::transcribe);
  EXPECT_EQ(s_->whisper_runs(), 1u);

  // Compared as exact text: sorted keys and numbers such as 0.0, so any change in how the
  // transcript is written shows up here.
  EXPECT_EQ(test::read_all(s_->work() / "transcript.json"),
            R"({"segments":[{"end":2.5,"start":0.0,"text":" Hello and welcome."},)"
            R"({"end":5.0,"start":2.5,"text":" Today we look at slides."}]})");
  EXPECT_TRUE(fs::exists(s_->work() / "transcript" / (lecture_->video.stem().string() + ".json")));
  // One PNG per page of the setting's four-page deck, numbered with two digits from 01.
  for (const char* name : {"slide-01.png", "slide-02.png", "slide-03.png", "slide-04.png"}) {
    EXPECT_TRUE(fs::exists(s_->work() / "slides" / name)) << name;
  }
  // Read back through read_palette, so only the chosen field is checked, not the file's layout.
  auto palette = read_palette(test::read_all(palette_json_path(s_->project())));
  ASSERT_TRUE(palette) << palette.error().text();
  EXPECT_EQ(palette->slide_bg, "dark");  // the title page's deep blue fills the border
  EXPECT_FALSE(fs::exists(mapping_json_path(s_->project())));
}

TEST_F(PipelineRunFront, StoredTranscriptIsReusedUnchanged) {
  const std::string stored = R"({"segments":[{"end":9,"start":1,"text":"kept"}]})";
  fs::create_directories(s_->work());
  std::ofstream(s_->work() / "transcript.json") << stored;
  s_->env.set("VT_FAKE_WHISPER_MODE", "fail");
  auto result = s_->run();
  ASSERT_FALSE(result);  // offline without mapping.json
  EXPECT_EQ(s_->whisper_runs(), 0u);
  EXPECT_EQ(s_->log.lines_of(Stage::transcribe), 0u);
  EXPECT_EQ(s_->log.starts().front(),
            (std::pair<Stage, std::string>{Stage::transcribe, std::string(kTranscribeMessage)}));
  // The stored file is not rewritten, though its numbers lack the decimals a fresh transcript has.
  EXPECT_EQ(test::read_all(s_->work() / "transcript.json"), stored);
}

// Each case breaks one early input. The run's error must start with the failing stage's text, and
// no start after that stage may appear.
TEST_F(PipelineRunFront, FailuresOfTheEarlyStagesPassUpUnchanged) {
  struct Case {
    const char* what;
    std::function<void(test::PipelineRunSetting&)> arrange;
    std::string error;  // start of the error text
    Starts starts;
  };
  // A transcribe failure leaves only its own start, a slides failure both starts, and a bad stored
  // mapping fails after the offline sync start.
  const std::vector<Case> cases = {
      {"empty stored transcript",
       [](test::PipelineRunSetting& s) {
         fs::create_directories(s.work());
         // Valid JSON with an empty segment list gets past parsing and is refused afterwards.
         std::ofstream(s.work() / "transcript.json") << R"({"segments":[]})";
       },
       "transcript has no segments \u2014 is the audio silent?",
       {kThroughSlides[0]}},
      {"stored transcript not JSON",
       [](test::PipelineRunSetting& s) {
         fs::create_directories(s.work());
         std::ofstream(s.work() / "transcript.json") << "{";
       },
       "transcript JSON has unexpected shape: EOF while parsing an object at line 1 column 1",
       {kThroughSlides[0]}},
      {"recognition fails",
       [](test::PipelineRunSetting& s) { s.env.set("VT_FAKE_WHISPER_MODE", "fail"); },
       "transcription failed:\n",
       {kThroughSlides[0]}},
      {"first page cannot be loaded",
       [](test::PipelineRunSetting& s) {
         test::PdfSpec deck;
         test::PdfPage missing;
         missing.missing = true;
         // Two pages, the first marked missing. The run reports both starts and fails when
         // sampling finds no PNG.
         deck.pages = {missing, test::coloured_page(960, 540, 1, 1, 1)};
         test::write_pdf(s.job.pdf, deck);
       },
       "no slide PNGs to sample", kThroughSlides},
      {"damaged PDF",
       [](test::PipelineRunSetting& s) { std::ofstream(s.job.pdf) << "%PDF-1.7 broken"; },
       "cannot open PDF ", kThroughSlides},
      {"stored mapping malformed",
       [](test::PipelineRunSetting& s) {
         fs::create_directories(s.work());
         // This parses as JSON but lacks opener_end. Column 19 in the error is the closing brace
         // of the 19-character text.
         std::ofstream(mapping_json_path(s.project())) << R"({"intro_seconds":1})";
       },
       "missing field `opener_end` at line 1 column 19",
       with(kThroughSlides, {{Stage::sync, std::string(kOfflineSyncMessage)}})},
  };
  // arrange writes into work and into env, so each case needs its own setting to keep it from
  // leaking into the next.
  for (const Case& c : cases) {
    s_.reset();  // its environment is restored before the next one is set
    // Gives a new TempDir root and the default job; lecture_ stays the suite's shared lecture.
    s_ = std::make_unique<test::PipelineRunSetting>(*lecture_);
    c.arrange(*s_);
    auto result = s_->run();
    ASSERT_FALSE(result) << c.what;
    // rfind with position 0 can only match at the start, so this checks a prefix; the rest of the
    // text, OS or tool output, may vary.
    EXPECT_EQ(result.error().text().rfind(c.error, 0), 0u)
        << c.what << ": " << result.error().text();
    EXPECT_EQ(s_->log.starts(), c.starts) << c.what;
  }
}

// What is at the place of a file the run reads, but cannot be read, is named as such; only a
// mapping.json that is not there is reported as missing.
TEST_F(PipelineRunFront, AStoredMappingOrARecordingThatCannotBeReadIsNamed) {
  // The last case writes text into this path. probe_args is built from it so the expected error
  // quotes ffprobe's exact argument list and exit code.
  const fs::path video = s_->root / "broken.mp4";
  const std::string probe_args = test::ffprobe_path().string() +
                                 " [\"-v\", \"error\", \"-show_entries\", \"format=duration\", "
                                 "\"-of\", \"default=nk=1:nw=1\", \"" +
                                 video.string() + "\"] failed (exit code: 1):\n";
  struct Case {
    const char* what;
    std::function<void(test::PipelineRunSetting&)> arrange;
    std::string error;  // start of the error text
    Starts starts;
  };
  // Every mapping case here fails after the offline sync start.
  const Starts through_sync =
      with(kThroughSlides, {{Stage::sync, std::string(kOfflineSyncMessage)}});
  const std::vector<Case> cases = {
      {"mapping.json not valid UTF-8",
       [](test::PipelineRunSetting& s) {
         fs::create_directories(s.work());
         // The escaped byte makes the file invalid UTF-8, so reading fails before any JSON
         // parsing.
         std::ofstream(mapping_json_path(s.project())) << "{\"intro_seconds\":\"caf\xe9\"}";
       },
       "cannot read work/mapping.json: stream did not contain valid UTF-8", through_sync},
      {"a folder where mapping.json belongs",
       [](test::PipelineRunSetting& s) { fs::create_directories(mapping_json_path(s.project())); },
       "cannot read work/mapping.json: Is a directory (os error 21)", through_sync},
      // Inside the project: a link that leads out of it is refused before anything is read.
      {"a link to nothing where mapping.json belongs",
       [](test::PipelineRunSetting& s) {
         // The link's target, work/gone.json, is never created, so following the link ends with no
         // such file.
         fs::create_directories(s.work());
         // Inside the project: a link leading outside is refused before anything is read.
         fs::create_symlink(s.work() / "gone.json", mapping_json_path(s.project()));
       },
       "cannot read work/mapping.json: No such file or directory (os error 2)", through_sync},
      {"a recording that is no video",
       [&](test::PipelineRunSetting& s) {
         fs::create_directories(s.work());
         // A stored transcript skips recognition, so the first failure comes from probing the
         // video after both starts.
         std::ofstream(s.work() / "transcript.json")
             << R"({"segments":[{"end":9,"start":1,"text":"kept"}]})";
         std::ofstream(video) << "not a video";
         s.job.video = video;
       },
       "cannot read the video " + video.string() + ": " + probe_args, kThroughSlides},
  };
  for (const Case& c : cases) {
    s_.reset();
    s_ = std::make_unique<test::PipelineRunSetting>(*lecture_);
    c.arrange(*s_);
    auto result = s_->run();
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text().rfind(c.error, 0), 0u)
        << c.what << ": " << result.error().text();
    EXPECT_EQ(s_->log.starts(), c.starts) << c.what;
  }
}

// Offline, a stored mapping keeps its timing, slides and roles. Its text is replaced by the job's
// and its video_duration by the measured one, and the unknown key is dropped when the file is
// rewritten.
TEST_F(PipelineRunFront, OfflineMappingGetsTheJobsTextsAndTheMeasuredDuration) {
  fs::create_directories(s_->work());
  // Sorted keys and an unknown key, as write_mapping may leave them.
  std::ofstream(mapping_json_path(s_->project()))
      << R"({"intro_seconds":2,"note":"x","opener_end":3,"outro_start":4,)"
         R"("slides":[{"index":1,"png":"work/slides/slide-01.png","role":"title","start":null}],)"
         R"("text":{"brand":"Stored brand","header":"Stored header"},"video_duration":1})";
  block_finishing();
  auto result = s_->run();
  ASSERT_FALSE(result);
  // Reaching composition shows the stored mapping was accepted and rewritten.
  EXPECT_EQ(s_->log.starts().back().first, Stage::composition);

  auto stored = read_mapping(test::read_all(mapping_json_path(s_->project())));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->text, s_->job.text);  // the stored brand is gone: the job has none
  // The stored value of 1 gives way to the lecture's measured duration, within 0.05 seconds.
  EXPECT_NEAR(stored->video_duration, lecture_->duration, 0.05);
  EXPECT_EQ(stored->intro_seconds, 2);
  ASSERT_EQ(stored->slides.size(), 1u);
  EXPECT_EQ(stored->slides[0].role, "title");
  EXPECT_EQ(test::read_all(mapping_json_path(s_->project())).find("note"), std::string::npos);
}

TEST_F(PipelineRunFront, OnlineRunSendsTheDeckAndStoresTheServicesTiming) {
  test::SyncService service((test::standins_dir() / "sync_service.py").string());
  s_->job.gateway = GatewayConfig{service.base_url(), "token-1", "0.1.0"};
  block_finishing();
  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(
      s_->log.starts(),
      with(kThroughSlides, {{Stage::sync, std::string(kSyncMessage)},
                            {Stage::composition, std::string(stage_message(Stage::composition))}}));

  nlohmann::json requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  nlohmann::json body = nlohmann::json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["slides"].size(), 4u);
  EXPECT_EQ(body["transcript"].size(), 2u);
  EXPECT_NEAR(body["video_duration"].get<double>(), lecture_->duration, 0.05);

  auto stored = read_mapping(test::read_all(mapping_json_path(s_->project())));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->text, s_->job.text);
  ASSERT_EQ(stored->slides.size(), 4u);
  // Slide images are named by their path relative to the project, numbered from 01.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stored->slides[i].png, "work/slides/slide-0" + std::to_string(i + 1) + ".png");
  }
  EXPECT_EQ(stored->slides[0].role, "title");

  // A refusal of the service ends the run with its error; mapping.json is not rewritten.
  s_->log.calls.clear();
  // Removed so that any rewrite after the refusal would be visible.
  fs::remove(mapping_json_path(s_->project()));
  // The queued answer is a 403 with a JSON body. The expected error joins the status, its reason
  // phrase and the message field.
  service.queue(
      {{"status", 403}, {"json", {{"error", "forbidden"}, {"message", "token expired"}}}});
  auto refused = s_->run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "sync service error (403 Forbidden): token expired");
  EXPECT_EQ(s_->log.starts().back().second, kSyncMessage);
  EXPECT_FALSE(fs::exists(mapping_json_path(s_->project())));
  // The count stays at 1 across both runs.
  EXPECT_EQ(s_->whisper_runs(), 1u);  // the second run reused transcript.json
}

// A timing without slides cannot be composed: it is refused before mapping.json is written, with
// the composition's message, whichever way it came.
TEST_F(PipelineRunFront, AMappingWithoutSlidesLeavesTheStoredMappingUnchanged) {
  test::SyncService service((test::standins_dir() / "sync_service.py").string());
  const std::string stored = R"({"intro_seconds":2,"opener_end":3,"outro_start":4,)"
                             R"("slides":[{"index":1,"png":"work/slides/slide-01.png"}],)"
                             R"("video_duration":9})";
  // The same fields as stored, but with an empty slides list.
  const std::string empty = R"({"intro_seconds":2,"opener_end":3,"outro_start":4,"slides":[],)"
                            R"("video_duration":9})";
  struct Case {
    const char* what;
    bool online;
    std::string file;  // mapping.json before the run
  };
  const Case cases[] = {
      {"sync answer without slides", true, stored},
      {"stored mapping without slides", false, empty},
  };
  for (const Case& c : cases) {
    // Labels every failure in this iteration with the case name.
    SCOPED_TRACE(c.what);
    s_.reset();
    s_ = std::make_unique<test::PipelineRunSetting>(*lecture_);
    fs::create_directories(s_->work());
    std::ofstream(mapping_json_path(s_->project())) << c.file;
    if (c.online) {
      s_->job.gateway = GatewayConfig{service.base_url(), "token-1", "0.1.0"};
      // The queued mapping has no slides, while the stored file in this case has one, so an
      // unchanged file shows the answer was not written.
      service.queue({{"json",
                      {{"mapping",
                        {{"intro_seconds", 2.0},
                         {"opener_end", 3.0},
                         {"outro_start", 4.0},
                         {"slides", nlohmann::json::array()}}}}}});
    }
    auto result = s_->run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "mapping has no slides");
    ASSERT_FALSE(s_->log.starts().empty());
    // The failure comes while sync is the current stage, though its text belongs to composition.
    EXPECT_EQ(s_->log.starts().back().first, Stage::sync);
    // Byte for byte, mapping.json is as it was before the run in both cases.
    EXPECT_EQ(test::read_all(mapping_json_path(s_->project())), c.file);
  }
}

// A second run with a shorter deck leaves only the new deck's images; other files stay.
TEST_F(PipelineRunFront, AShorterDeckLeavesNoImageOfTheEarlierDeck) {
  fs::create_directories(s_->work() / "slides" / "slide-07.png");  // not an image: kept
  // After the run, slide-05, slide-06 and slide-100 are gone. cover.png, the upper-case
  // slide-5.PNG and slide-x.png remain, as the expected list below shows.
  for (const char* name : {"slide-01.png", "slide-05.png", "slide-06.png", "slide-100.png",
                           "cover.png", "slide-5.PNG", "slide-x.png"}) {
    std::ofstream(s_->work() / "slides" / name) << "earlier deck";
  }
  auto result = s_->run();  // offline without mapping.json: fails after the slides
  ASSERT_FALSE(result);
  std::vector<std::string> left;
  // The order of directory_iterator is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(s_->work() / "slides")) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"cover.png", "slide-01.png", "slide-02.png",
                                            "slide-03.png", "slide-04.png", "slide-07.png",
                                            "slide-5.PNG", "slide-x.png"}));
  // slide-01.png was rewritten by the new deck rather than kept.
  EXPECT_NE(test::read_all(s_->work() / "slides" / "slide-01.png"), "earlier deck");
}

// The line callback tags each line with the transcribe stage and passes the text on unchanged,
// including the GPU retry message.
TEST(ForwardTranscribeLine, ReportsEachLineUnderTheTranscribeStage) {
  test::ProgressLog log;
  ProgressCallback progress = log.callback();
  LineCallback forward = forward_transcribe_line(progress);
  forward("50% done");
  forward(kGpuRetryMessage);
  EXPECT_EQ(log.calls, (std::vector<std::pair<Stage, std::string>>{
                           {Stage::transcribe, "50% done"},
                           {Stage::transcribe, std::string(kGpuRetryMessage)}}));
}

}  // namespace
}  // namespace vt
