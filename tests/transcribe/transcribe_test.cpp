/*
 * Tests the transcription step. whisper_args builds the transcriber's command line, output_tail
 * and mentions_gpu_failure examine its output, and find_transcript_json and read_transcript locate
 * and parse the JSON it writes. transcribe_audio ties these together. The TranscribeAudio fixture
 * runs the program at kFakeWhisper, picks its behaviour through VT_FAKE_WHISPER_MODE, and reads
 * back each run's arguments from runs.log. This lets tests count runs and see the retry on the
 * processor after a GPU failure.
 */
#include "pipeline/transcribe/transcribe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// The stand-in of faster-whisper-xxl: tests/standins/fake_whisper.py, or its Windows build.
const fs::path kFakeWhisper = platform::path_from_text(VT_FAKE_WHISPER);

// A missing file gives an empty vector, because the stream simply fails on the first read.
std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ---- argument list and tail ----------------------------------------------------------------

TEST(WhisperArgs, FollowTheProgramsCommandLine) {
  // The input comes first, then model, task, word timestamps, JSON output and output folder.
  const std::vector<std::string> base = {"/v/talk.mp4",  "--model",           "large-v3",
                                         "--task",       "transcribe",        "--word_timestamps",
                                         "true",         "--output_format",   "json",
                                         "--output_dir", "/p/work/transcript"};
  struct Case {
    std::optional<std::string> language;
    std::optional<std::string> device;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"auto", std::nullopt, {"--language", "auto"}},
      {std::nullopt, "cpu", {"--device", "cpu"}},
      {"de", "cpu", {"--language", "de", "--device", "cpu"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = base;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    // --language and --device are appended, in that order, only when given; the braced pair is the
    // model name and optional language.
    EXPECT_EQ(whisper_args("/v/talk.mp4", "/p/work/transcript", {"large-v3", c.language}, c.device),
              expected);
  }
}

TEST(OutputTail, KeepsTheLastTwelveLines) {
  std::string forty;
  // 40 lines give 29 through 40: the last twelve, with no final line feed, and a trailing line
  // feed in the input is dropped.
  for (int i = 1; i <= 40; ++i) forty += (i > 1 ? "\n" : "") + std::to_string(i);
  const struct {
    std::string tail, expected;
  } cases[] = {
      {"", ""},
      {"one", "one"},
      {"a\nb\n", "a\nb"},
      {forty, "29\n30\n31\n32\n33\n34\n35\n36\n37\n38\n39\n40"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_tail(c.tail), c.expected) << c.tail;
}

TEST(GpuFailureWords, AreFoundInAnyCaseAndInsideWords) {
  const struct {
    const char* tail;
    bool gpu;
  } cases[] = {
      {"RuntimeError: CUDA failed with error Out Of Memory", true},
      {"CUBLAS_STATUS_NOT_INITIALIZED", true},
      {"libcudnn_ops_infer.so.8 missing", true},
      {"device-side assert triggered", true},
      {"ran out of MEMORY", true},
      {"error: cannot decode audio", false},
      {"memory low; device side", false},
  };
  // Matches ignore case and may sit inside longer words; memory low and device side without the
  // hyphen match nothing.
  for (const auto& c : cases) EXPECT_EQ(mentions_gpu_failure(c.tail), c.gpu) << c.tail;
}

// ---- finding and reading the JSON ------------------------------------------------------------

TEST(FindTranscriptJson, PrefersTheRecordingsNameThenTheNewestFile) {
  test::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  const std::pair<const char*, int> files[] = {
      {"other.json", 0}, {"lecture.final.json", 10}, {"newest.json", 20}};
  for (auto [name, age] : files) {
    // The files get modification times 0, 10 and 20 seconds ahead, so newest.json is newest.
    // lecture.final.json still wins for the lecture recording because it matches the recording's
    // stem.
    fs::last_write_time(dir.write(name, "{}"), now + std::chrono::seconds(age));
  }
  auto found = find_transcript_json(dir.path(), "/videos/lecture.final.mp4");
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(*found, dir / "lecture.final.json");

  // Without the expected name the newest *.json wins; RESULT.JSON never counts.
  found = find_transcript_json(dir.path(), "/videos/talk.mp4");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir / "newest.json");
}

TEST(FindTranscriptJson, IgnoresOtherExtensionsAndReportsAnEmptyFolder) {
  test::TempDir dir;
  dir.write("RESULT.JSON", "{}");
  dir.write("notes.txt", "x");
  dir.mkdir("sub.jsonx");
  auto found = find_transcript_json(dir.path(), "talk.mp4");
  // A .txt file and a folder named sub.jsonx do not count, so the folder is reported as having no
  // transcript.
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "no transcript JSON produced in " + dir.path().string());

  auto missing = find_transcript_json(dir / "absent", "talk.mp4");
  ASSERT_FALSE(missing);
  // ENOENT; the C runtime's folder listing on Windows reports the same number.
  EXPECT_NE(missing.error().text().find(platform::os_error_text(2)), std::string::npos)
      << missing.error().text();
}

TEST(FindTranscriptJson, EqualTimesKeepTheFirstListed) {
  test::TempDir dir;
  auto a = dir.write("a.json", "{}");
  auto b = dir.write("b.json", "{}");
  auto t = fs::last_write_time(a);
  // Both files now share one time, so the choice falls to listing order: the first entry the
  // iterator yields must be chosen.
  fs::last_write_time(b, t);
  fs::path first_listed;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    first_listed = e.path();
    break;
  }
  auto found = find_transcript_json(dir.path(), "talk.mp4");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, first_listed);
}

TEST(ReadTranscript, ReadsSegmentsInFileOrderAndRejectsBadFiles) {
  test::TempDir dir;
  auto good = dir.write(
      "good.json",
      R"({"language":"en","segments":[{"id":1,"start":5,"end":4.5,"text":"","words":[{"w":1}]},)"
      R"({"start":1.25,"end":2,"text":" hi","avg_logprob":-0.3}]})");
  auto segments = read_transcript(good);
  ASSERT_TRUE(segments) << segments.error().text();
  // Segments keep file order rather than sorting by start, and fields such as id, words and
  // avg_logprob are ignored; an end before its start is accepted.
  EXPECT_EQ(*segments, (std::vector<TranscriptSegment>{{5, 4.5, ""}, {1.25, 2, " hi"}}));

  const struct {
    const char* name;
    std::string bytes;
    std::string message;  // outermost message
    std::string cause;    // start of the cause, empty when there is none
  } cases[] = {
      {"empty.json", R"({"segments":[]})", "transcript has no segments \u2014 is the audio silent?",
       ""},
      {"bom.json", "\xEF\xBB\xBF{\"segments\":[]}", "transcript JSON has unexpected shape",
       "expected value at line 1 column 1"},
      {"notext.json", R"({"segments":[{"start":1,"end":2}]})",
       "transcript JSON has unexpected shape", "missing field `text`"},
      {"latin1.json", "{\"segments\":[{\"start\":1,\"end\":2,\"text\":\"caf\xE9\"}]}",
       "cannot read transcript ", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto result = read_transcript(dir.write(c.name, c.bytes));
    ASSERT_FALSE(result) << c.name;
    // rfind(x, 0) == 0 tests that the message starts with x.
    EXPECT_EQ(result.error().message().rfind(c.message, 0), 0u) << result.error().text();
    // An empty cause means a single-link error; otherwise the second link must start with the
    // cause text.
    if (c.cause.empty()) {
      EXPECT_EQ(result.error().chain().size(), 1u) << result.error().text();
    } else {
      ASSERT_EQ(result.error().chain().size(), 2u) << result.error().text();
      EXPECT_EQ(result.error().chain()[1].rfind(c.cause, 0), 0u) << result.error().text();
    }
  }

  auto missing = read_transcript(dir / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot read transcript " + (dir / "absent.json").string());
  // root_cause is the innermost message, here the OS error for the missing file.
  EXPECT_NE(missing.error().root_cause().find("(os error 2)"), std::string::npos);
}

// ---- running the program -------------------------------------------------------------------

class TranscribeAudio : public ::testing::Test {
 protected:
  Result<std::vector<TranscriptSegment>> run(const std::string& mode,
                                             std::optional<std::string> language = "en") {
    // Mode and log path reach the program through the environment, which it inherits; the language
    // defaults to en.
    env_.set("VT_FAKE_WHISPER_MODE", mode);
    env_.set("VT_FAKE_WHISPER_LOG", (dir_ / "runs.log").string());
    Tools tools;
    tools.whisper = kFakeWhisper;
    // The recording's stem lecture.final is why the program's file is expected as
    // lecture.final.json.
    return transcribe_audio(tools, dir_ / "media" / "lecture.final.mp4", out_dir(),
                            {"small", language},
                            [this](std::string_view line) { lines_.emplace_back(line); });
  }
  fs::path out_dir() const { return dir_ / "work" / "transcript"; }
  // Each log line is a JSON list of plain strings: the brackets are cut off, the rest is split at
  // commas, and the text between the first and last quote of each piece is kept.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : lines_of(dir_ / "runs.log")) {
      std::vector<std::string> args;
      std::string item;
      // The log holds one JSON list of plain strings per line.
      std::istringstream in(line.substr(1, line.size() - 2));
      while (std::getline(in, item, ',')) {
        size_t a = item.find('"'), b = item.rfind('"');
        args.push_back(item.substr(a + 1, b - a - 1));
      }
      out.push_back(args);
    }
    return out;
  }
  // Returns lines_.size() when the line is absent, so any result below the size means it was
  // found.
  size_t index_of(const std::string& line) const {
    return size_t(std::find(lines_.begin(), lines_.end(), line) - lines_.begin());
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  std::vector<std::string> lines_;
};

TEST_F(TranscribeAudio, SuccessForwardsBothStreamsAndReadsTheProgramsFile) {
  auto segments = run("ok");
  ASSERT_TRUE(segments) << segments.error().text();
  ASSERT_EQ(segments->size(), 2u);
  EXPECT_EQ((*segments)[0], (TranscriptSegment{0.0, 2.5, " Hello and welcome."}));
  EXPECT_TRUE(fs::exists(out_dir() / "lecture.final.json"));
  EXPECT_LT(index_of("[auto] 50% done"), lines_.size());
  EXPECT_LT(index_of("[auto] 100% done"), lines_.size());
  ASSERT_EQ(runs().size(), 1u);
  // 13 arguments: the 11 base ones plus --language en.
  EXPECT_EQ(runs()[0].size(), 13u);
}

TEST_F(TranscribeAudio, GpuFailureRetriesOnceOnTheProcessor) {
  auto segments = run("gpu");
  ASSERT_TRUE(segments) << segments.error().text();
  auto all = runs();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].size(), 13u);
  // The retry appends --device cpu, making 15 arguments, with --language at index 11 and --device
  // at 13.
  ASSERT_EQ(all[1].size(), 15u);
  EXPECT_EQ(all[1][11], "--language");
  EXPECT_EQ(all[1][13], "--device");
  EXPECT_EQ(all[1][14], "cpu");
  // The retry message sits between the first run's last line and the second run's first
  // (the two output streams of one run may interleave either way).
  size_t retry = index_of(std::string(kGpuRetryMessage));
  ASSERT_LT(retry, lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i == retry) continue;
    EXPECT_EQ(lines_[i].rfind(i < retry ? "[auto]" : "[cpu]", 0), 0u)
        << ::testing::PrintToString(lines_);
  }
  // Exactly three lines of the first run came before the retry message.
  EXPECT_EQ(retry, 3u);
}

TEST_F(TranscribeAudio, FailuresWithoutRetryAndOfBothRuns) {
  // The error text is the heading, a line feed and the output tail; when both runs fail, the tail
  // is the second run's [cpu] lines.
  const struct {
    const char* mode;
    size_t runs;
    std::string message;
    bool retry_reported;
  } cases[] = {
      {"fail", 1,
       "transcription failed:\n[auto] loading model small\n[auto] error: cannot decode audio",
       false},
      {"gpu_both", 2,
       "transcription failed on both GPU and CPU:\n[cpu] loading model small\n"
       "[cpu] RuntimeError: CUDA failed with error Out Of Memory\n[cpu] giving up",
       true},
  };
  for (const auto& c : cases) {
    lines_.clear();
    fs::remove(dir_ / "runs.log");
    auto result = run(c.mode);
    ASSERT_FALSE(result) << c.mode;
    EXPECT_EQ(result.error().text(), c.message);
    EXPECT_EQ(runs().size(), c.runs) << c.mode;
    // The retry message appears only when a second run is made.
    EXPECT_EQ(index_of(std::string(kGpuRetryMessage)) < lines_.size(), c.retry_reported);
  }
}

TEST_F(TranscribeAudio, FailureWordOutsideTheFortyLineTailDoesNotRetry) {
  auto result = run("gpu_far");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text().rfind("transcription failed:\n[auto] line 29\n", 0), 0u)
      << result.error().text();
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(TranscribeAudio, SuccessMentioningCudaDoesNotRetry) {
  // No language, so 11 arguments; CUDA in successful output is no reason to retry.
  auto result = run("ok_cuda", std::nullopt);
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].size(), 11u);
}

TEST_F(TranscribeAudio, ProgramThatCannotStartAndUnwritableFolder) {
  Tools tools;
  tools.whisper = dir_ / "no-such-whisper";
  auto result = transcribe_audio(tools, "talk.mp4", out_dir(), {"small", std::nullopt},
                                 [](std::string_view) {});
  ASSERT_FALSE(result);
  // The top message names the program; the OS reason is in a lower link.
  EXPECT_EQ(result.error().message(), "failed to spawn " + tools.whisper.string());

  // A regular file stands where the output folder's parent should be, so creating the folder fails
  // with a single-link error carrying an OS error.
  dir_.write("blocker", "file");
  auto blocked = transcribe_audio(tools, "talk.mp4", dir_ / "blocker" / "transcript",
                                  {"small", std::nullopt}, [](std::string_view) {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().chain().size(), 1u);
  EXPECT_NE(blocked.error().text().find("(os error"), std::string::npos) << blocked.error().text();
}

}  // namespace
}  // namespace vt
