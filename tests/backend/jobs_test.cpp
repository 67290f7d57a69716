// Job configuration, the video job around a stage driver, and the two progress channels.
#include "backend/jobs/jobs.h"

#include <gtest/gtest.h>

#include "backend/jobs/progress_events.h"
#include "tests/backend/support/recording_app.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using backend::PipelineArgs;
using test::RecordingApp;
using test::SentEvent;

// Builds arguments that vary only in gateway address, access token and header. The rest are fixed,
// in field order: video, PDF, project folder, language "de", Whisper model "medium", presenter
// "Ann" and a default brand.
PipelineArgs args_with(std::optional<std::string> url, std::optional<std::string> token,
                       std::optional<std::string> header) {
  PipelineArgs a{"/v.mp4", "/s.pdf", "/proj", "de", "medium", url, token, header, "Ann", {}};
  return a;
}

// A gateway is configured only when both the address and the token are present. Presence is
// decided by the optional, so an empty address string still yields a gateway whose URL is "".
TEST(BuildJobConfig, GatewayOnlyWithAddressAndToken) {
  struct Case {
    const char* what;
    PipelineArgs args;
    std::optional<std::string> gateway_url;  // none: no gateway
  };
  const std::vector<Case> cases = {
      {"both given", args_with("https://sync", "tok", {}), "https://sync"},
      {"token missing", args_with("https://sync", {}, {}), {}},
      {"address missing", args_with({}, "tok", {}), {}},
      {"empty address counts as given", args_with("", "tok", {}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The version string passed here is what ends up as the gateway's app_version.
    const JobConfig job = backend::build_job_config(c.args, "0.1.0");
    // ASSERT ends the case on a presence mismatch, so the dereferences below run only when both
    // sides hold a gateway.
    ASSERT_EQ(job.gateway.has_value(), c.gateway_url.has_value());
    if (job.gateway) {
      EXPECT_EQ(job.gateway->url, *c.gateway_url);
      EXPECT_EQ(job.gateway->access_token, "tok");
      EXPECT_EQ(job.gateway->app_version, "0.1.0");
    }
  }
}

// The header passes through exactly as given: none stays none, "" stays "" and " H " is not
// trimmed. The presenter comes from the args, while the other text overrides stay unset.
TEST(BuildJobConfig, CopiesPathsOptionsAndOnlyThreeTexts) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> headers = {
      {std::nullopt, std::nullopt}, {"", ""}, {" H ", " H "}};
  for (const auto& [given, expected] : headers) {
    const JobConfig job = backend::build_job_config(args_with({}, {}, given), "1.2.3");
    EXPECT_EQ(job.video, fs::path("/v.mp4"));
    EXPECT_EQ(job.pdf, fs::path("/s.pdf"));
    // The layout is always the default one; nothing in PipelineArgs feeds it.
    EXPECT_EQ(job.layout, default_layout());
    EXPECT_EQ(job.whisper_options.model, "medium");
    EXPECT_EQ(job.whisper_options.language, std::optional<std::string>("de"));
    TextOverrides text;
    text.header = expected;
    text.presenter = "Ann";
    EXPECT_EQ(job.text, text);  // module and the opener and closing texts never set
  }
}

// Parts are joined as major.minor.patch, then "-pre" only if pre is non-empty and "+build" only if
// build is non-empty. For example, {1,0,0,"","x"} gives "1.0.0+x".
TEST(VersionText, JoinsPartsWithPreAndBuild) {
  EXPECT_EQ(backend::version_text({0, 1, 0, "", ""}), "0.1.0");
  EXPECT_EQ(backend::version_text({1, 20, 3, "rc.1", ""}), "1.20.3-rc.1");
  EXPECT_EQ(backend::version_text({1, 0, 0, "beta", "42"}), "1.0.0-beta+42");
  EXPECT_EQ(backend::version_text({1, 0, 0, "", "x"}), "1.0.0+x");
}

// The key naming the stage or component comes first, then message. The UTF-8 ellipsis passes
// through raw, while the quote and newline are escaped.
TEST(ProgressPayloads, StageOrComponentFirstThenMessage) {
  EXPECT_EQ(backend::progress_event_to_json({Stage::cut_segments, "Cutting\u2026"}),
            "{\"stage\":\"cut_segments\",\"message\":\"Cutting\u2026\"}");
  EXPECT_EQ(backend::progress_event_to_json({Stage::done, "a \"q\"\n"}),
            "{\"stage\":\"done\",\"message\":\"a \\\"q\\\"\\n\"}");
  EXPECT_EQ(
      backend::runtime_progress_to_json({backend::Component::whisper, "Downloading\u2026 42%"}),
      "{\"component\":\"whisper\",\"message\":\"Downloading\u2026 42%\"}");
}

// Every component and every stage by its name, and a message that JSON must escape: the bytes
// the front end receives.
TEST(ProgressPayloads, EachComponentAndStageByNameWithTheMessageEscaped) {
  using backend::Component;
  const std::string message = "C:\\r\\n \"x\"\t\x01 caf\u00e9";
  const std::string escaped = "\"C:\\\\r\\\\n \\\"x\\\"\\t\\u0001 caf\u00e9\"";
  const std::pair<Component, const char*> components[] = {{Component::ffmpeg, "ffmpeg"},
                                                          {Component::whisper, "whisper"},
                                                          {Component::node, "node"},
                                                          {Component::pdfium, "pdfium"},
                                                          {Component::hyperframes, "hyperframes"}};
  // Every component must map to its lowercase name inside the same payload shape.
  for (const auto& [component, name] : components) {
    EXPECT_EQ(backend::runtime_progress_to_json({component, message}),
              std::string("{\"component\":\"") + name + "\",\"message\":" + escaped + "}");
  }
  const std::pair<Stage, const char*> stages[] = {{Stage::transcribe, "transcribe"},
                                                  {Stage::slides, "slides"},
                                                  {Stage::sync, "sync"},
                                                  {Stage::composition, "composition"},
                                                  {Stage::cut_segments, "cut_segments"},
                                                  {Stage::render_base, "render_base"},
                                                  {Stage::composite, "composite"},
                                                  {Stage::verify, "verify"},
                                                  {Stage::done, "done"}};
  // Every stage, done included, must map to its snake_case name.
  for (const auto& [stage, name] : stages) {
    EXPECT_EQ(backend::progress_event_to_json({stage, message}),
              std::string("{\"stage\":\"") + name + "\",\"message\":" + escaped + "}");
  }
}

TEST(VideoJob, ForwardsProgressAndFormsTheResult) {
  auto app = std::make_shared<RecordingApp>();
  JobConfig seen;
  fs::path seen_project;
  // The driver records the project folder and config it is handed, then reports three stages
  // through the callback before returning a result.
  auto driver = [&](const fs::path& project, const JobConfig& job,
                    const ProgressCallback& progress) -> Result<RunOutput> {
    seen_project = project;
    seen = job;
    std::string message = "Transcribing\u2026";
    progress(Stage::transcribe, message);
    message = "overwritten";  // the event holds its own copy
    progress(Stage::render_base, "frame 3/10");
    progress(Stage::done, "Done.");
    RunOutput out;
    // final_mp4 is taken from the driver's output unchanged.
    out.final_mp4 = project / "hf/renders/final.mp4";
    out.verify.pass = true;
    return out;
  };
  auto result = backend::run_video_job(app, args_with("https://g", "t", "H"), "0.1.0", driver);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(seen_project, fs::path("/proj"));
  // The gateway exists because both address and token were given, and it carries the version
  // passed to run_video_job.
  EXPECT_EQ(seen.gateway->app_version, "0.1.0");
  EXPECT_EQ(result->final_mp4, "/proj/hf/renders/final.mp4");
  // mapping_json is not set by the driver: run_video_job forms it as the project folder plus
  // work/mapping.json.
  EXPECT_EQ(result->mapping_json, "/proj/work/mapping.json");
  EXPECT_TRUE(result->verify.pass);
  EXPECT_EQ(
      app->events(),
      (std::vector<SentEvent>{
          {"pipeline://progress", "{\"stage\":\"transcribe\",\"message\":\"Transcribing\u2026\"}"},
          {"pipeline://progress", "{\"stage\":\"render_base\",\"message\":\"frame 3/10\"}"},
          {"pipeline://progress", "{\"stage\":\"done\",\"message\":\"Done.\"}"}}));
}

TEST(VideoJob, FailureIsTheWholeChainAndFailedEmitsAreIgnored) {
  auto app = std::make_shared<RecordingApp>();
  // With emitting set to fail, progress calls must still return normally so the driver keeps
  // running.
  app->fail_emit = true;
  int reports = 0;
  auto driver = [&](const fs::path&, const JobConfig&,
                    const ProgressCallback& progress) -> Result<RunOutput> {
    progress(Stage::transcribe, "one");
    ++reports;
    progress(Stage::slides, "two");
    ++reports;
    // Each context wraps the previous error, and the text lists the outermost first, joined with
    // ": ".
    return Error("C").context("B").context("A");
  };
  auto result = backend::run_video_job(app, args_with({}, {}, {}), "0.1.0", driver);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "A: B: C");
  // Both increments ran, so a failed emit neither throws nor stops the driver.
  EXPECT_EQ(reports, 2);
  // Both attempted emits are still recorded even though they failed.
  EXPECT_EQ(app->events().size(), 2u);
}

TEST(RuntimeProgressCallback, SendsRuntimeEvents) {
  auto app = std::make_shared<RecordingApp>();
  auto callback = backend::runtime_progress_callback(app);
  callback(backend::Component::hyperframes, "Installed.");
  EXPECT_EQ(
      app->events(),
      (std::vector<SentEvent>{
          {"runtime://progress", "{\"component\":\"hyperframes\",\"message\":\"Installed.\"}"}}));
}

}  // namespace
}  // namespace vt
