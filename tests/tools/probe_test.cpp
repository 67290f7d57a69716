/*
 * Tests for the number parsers and for probing media duration and dimensions. FakeProbe drives a
 * fake program through environment variables. These set the text it prints, its exit code and a
 * file where it writes its arguments one per line, which args() reads back to check the command
 * line. RealProbe runs the real ffmpeg and ffprobe in /usr/bin. It makes one clip per suite and
 * skips every test when either program is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "pipeline/tools/tools.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// The fake program's path is fixed at build time through the VT_TEST_FAKE_PROBE macro.
const fs::path kFakeProbe = VT_TEST_FAKE_PROBE;

// getline drops each newline. A missing file makes the stream fail at once, so the result is
// empty.
std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ffprobe replaced by a stand-in that prints a chosen output.
class FakeProbe : public ::testing::Test {
 protected:
  // The output is given with backslash escapes. "12.480000\\n" must reach the parser as a real
  // newline to parse as 12.48. Error texts quote the output back in that escaped form.
  void print(const std::string& escaped_output, int exit_code = 0) {
    env.set("VT_FAKE_PROBE_OUTPUT", escaped_output);
    env.set("VT_FAKE_PROBE_EXIT", std::to_string(exit_code));
  }
  void SetUp() override { env.set("VT_FAKE_PROBE_ARGS", (tmp / "args.txt").string()); }
  std::vector<std::string> args() const { return read_lines(tmp / "args.txt"); }

  test::TempDir tmp;
  test::ScopedEnv env;
};

// parse_float accepts an optional sign, digits with at most one dot and a digit on at least one
// side, and an optional exponent that must have digits. It also accepts inf, infinity and nan in
// any case. Overflow gives ±infinity and underflow gives 0, never an error. No whitespace is
// trimmed.
TEST(ParseFloat, DecimalGrammarWithInfinityAndNan) {
  const std::pair<const char*, double> good[] = {
      {"2.5", 2.5},
      {"120.042000", 120.042},
      {"-3e2", -300},
      {"+7", 7},
      {"1.", 1},
      {".5", 0.5},
      {"1E3", 1000},
      {"1e+3", 1000},
      {"0", 0},
      {"-0.0", -0.0},
      {"00012", 12},
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0},
      {"inf", INFINITY},
      {"-Infinity", -INFINITY},
      {"INF", INFINITY},
      {"4.9e-324", 4.9e-324},
      {"0.1e1", 1},
      {"0.00000000000000000000000000000000000001e38", 1},
      {"1e99999999999", INFINITY},
      {"1e-99999999999", 0},
      {"0e99999999999", 0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.8e308", INFINITY},
  };
  for (const auto& [text, value] : good) {
    auto parsed = parse_float(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, value) << text;
    // EXPECT_EQ treats -0.0 and 0 as equal, so the sign bit is compared separately; "-0.0" must
    // keep its minus sign.
    EXPECT_EQ(std::signbit(*parsed), std::signbit(value)) << text;
  }
  // NaN never equals itself, so these are checked with isnan instead of a value.
  for (const char* text : {"nan", "NaN", "-nan"}) {
    auto parsed = parse_float(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_TRUE(std::isnan(*parsed));
  }
  // Only the empty string has its own message; every other rejection shares one.
  const std::pair<const char*, const char*> bad[] = {
      {"", "cannot parse float from empty string"},
      {"N/A", "invalid float literal"},
      {".", "invalid float literal"},
      {"+", "invalid float literal"},
      {"1e", "invalid float literal"},
      {"e5", "invalid float literal"},
      {" 1", "invalid float literal"},
      {"1 ", "invalid float literal"},
      {"0x10", "invalid float literal"},
      {"1,5", "invalid float literal"},
      {"infinit", "invalid float literal"},
      {"nan(1)", "invalid float literal"},
      {"1e5.0", "invalid float literal"},
      {"--1", "invalid float literal"},
  };
  for (const auto& [text, message] : bad) {
    auto parsed = parse_float(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().text(), message) << text;
  }
}

// Only digits with at most one leading plus are accepted. "-0" is rejected though its value is
// zero. 4294967296, one past the uint32 range, gives nullopt rather than wrapping.
TEST(ParseU32, DigitsWithOptionalPlus) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"1920", 1920u},
      {"+1080", 1080u},
      {"0", 0u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_u32(text), value) << text;
}

TEST_F(FakeProbe, DurationCommandLineAndParsing) {
  print("12.480000\\n");
  auto duration = probe_duration(kFakeProbe, "/media/a b.mp4");
  ASSERT_TRUE(duration.ok()) << duration.error().text();
  EXPECT_EQ(*duration, 12.48);
  // The path with a space arrives as one argument, so no shell splits the command line.
  EXPECT_EQ(args(), (std::vector<std::string>{"-v", "error", "-show_entries", "format=duration",
                                              "-of", "default=nk=1:nw=1", "/media/a b.mp4"}));

  // Surrounding whitespace, including "\r\n", is trimmed before parsing. Negative and infinite
  // values come back unchanged.
  const std::pair<const char*, double> values[] = {
      {"  -1.5 \\r\\n", -1.5}, {"0", 0}, {"inf\\n", INFINITY}};
  for (const auto& [output, value] : values) {
    print(output);
    auto parsed = probe_duration(kFakeProbe, "x.mp4");
    ASSERT_TRUE(parsed.ok()) << output;
    EXPECT_EQ(*parsed, value) << output;
  }
}

TEST_F(FakeProbe, DurationErrorsQuoteTheWholeOutput) {
  // The quote is the whole untrimmed output, while the cause describes the trimmed text. " \n"
  // trims to empty, giving the empty-string cause. "1.5\n2.5\n" keeps an inner newline and is
  // invalid.
  const std::pair<const char*, const char*> cases[] = {
      {"N/A\\r\\n",
       "could not parse duration from ffprobe output: \"N/A\\r\\n\": invalid float literal"},
      {"",
       "could not parse duration from ffprobe output: \"\": cannot parse float from empty "
       "string"},
      {" \\n",
       "could not parse duration from ffprobe output: \" \\n\": cannot parse float from "
       "empty string"},
      {"1.5\\n2.5\\n",
       "could not parse duration from ffprobe output: \"1.5\\n2.5\\n\": invalid float literal"},
  };
  for (const auto& [output, text] : cases) {
    print(output);
    auto duration = probe_duration(kFakeProbe, "x.mp4");
    ASSERT_FALSE(duration.ok()) << output;
    EXPECT_EQ(duration.error().text(), text);
  }
}

// The first two comma-separated fields are trimmed and parsed. A trailing comma and any further
// fields are ignored.
TEST_F(FakeProbe, DimensionsCommandLineAndParsing) {
  print("1920,1080\\n");
  auto size = probe_dimensions(kFakeProbe, "/m/v.mp4");
  ASSERT_TRUE(size.ok()) << size.error().text();
  EXPECT_EQ(*size, std::make_pair(1920u, 1080u));
  EXPECT_EQ(args(),
            (std::vector<std::string>{"-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height", "-of", "csv=p=0", "/m/v.mp4"}));

  const std::pair<const char*, std::pair<uint32_t, uint32_t>> good[] = {
      {"1920,1080,", {1920, 1080}},       {"1920,1080,\\n", {1920, 1080}},
      {" 640 , 480 \\r\\n", {640, 480}},  {"+640,480,extra,pieces", {640, 480}},
      {"4294967295,1", {4294967295u, 1}},
  };
  for (const auto& [output, value] : good) {
    print(output);
    auto parsed = probe_dimensions(kFakeProbe, "x.mp4");
    ASSERT_TRUE(parsed.ok()) << output;
    EXPECT_EQ(*parsed, value) << output;
  }
}

TEST_F(FakeProbe, DimensionsErrors) {
  // Failing outputs: fewer than two fields, an empty field, a minus sign, a value past uint32, or
  // a separator other than a comma.
  for (const char* output : {"1920", "1920\\n", "-1,5", ",5", "5,", "", "N/A,N/A", "4294967296,1",
                             "1920x1080", "1920;1080"}) {
    print(output);
    auto size = probe_dimensions(kFakeProbe, "x.mp4");
    ASSERT_FALSE(size.ok()) << output;
    // The quoted output is the escaped form the stand-in was given.
    EXPECT_EQ(size.error().text(),
              std::string("could not parse dimensions from ffprobe output: \"") + output + "\"");
    // Unlike the duration errors, no parse cause is attached to the dimension error.
    EXPECT_EQ(size.error().chain().size(), 1u);
  }
}

// A non-zero exit yields the runner's error, not a parse error. It holds the program path, the
// quoted argument list, the exit code and a colon-newline. Here nothing follows, as the fake
// printed nothing.
TEST_F(FakeProbe, FailedRunIsTheRunnersError) {
  print("", 1);
  auto duration = probe_duration(kFakeProbe, "x.mp4");
  ASSERT_FALSE(duration.ok());
  EXPECT_EQ(duration.error().text(),
            kFakeProbe.string() +
                " [\"-v\", \"error\", \"-show_entries\", \"format=duration\", \"-of\", "
                "\"default=nk=1:nw=1\", \"x.mp4\"] failed (exit code: 1):\n");
  // A program that does not exist fails at spawn. message() compares only the top link.
  auto size = probe_dimensions(tmp / "no-ffprobe", "x.mp4");
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().message(), "failed to spawn " + (tmp / "no-ffprobe").string());
}

// Media made by the real ffmpeg, probed by the real ffprobe.
class RealProbe : public ::testing::Test {
 protected:
  // Runs once for the suite. If either program is missing it returns early, leaving media null so
  // SetUp skips each test. The static pointers keep the folder and path alive until
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe")) return;
    dir = new test::TempDir();
    media = new fs::path(*dir / "clip.mp4");
    // Makes a 2-second 320x240 video with a sine audio track. -shortest ends the file with the
    // shorter stream.
    auto made = run_tool("/usr/bin/ffmpeg", {"-v",        "error",
                                             "-f",        "lavfi",
                                             "-i",        "testsrc2=size=320x240:rate=24",
                                             "-f",        "lavfi",
                                             "-i",        "sine=frequency=440:sample_rate=48000",
                                             "-t",        "2",
                                             "-c:v",      "libx264",
                                             "-pix_fmt",  "yuv420p",
                                             "-c:a",      "aac",
                                             "-shortest", media->string()});
    ASSERT_TRUE(made.ok()) << made.error().text();
  }
  void SetUp() override {
    if (media == nullptr) GTEST_SKIP() << "ffmpeg and ffprobe are not installed in /usr/bin";
  }
  static void TearDownTestSuite() {
    delete media;
    delete dir;
  }
  static inline test::TempDir* dir = nullptr;
  static inline fs::path* media = nullptr;
};

TEST_F(RealProbe, DurationAndDimensions) {
  auto duration = probe_duration("/usr/bin/ffprobe", *media);
  ASSERT_TRUE(duration.ok()) << duration.error().text();
  // The container's duration can differ slightly from the requested 2 seconds, hence the
  // tolerance.
  EXPECT_NEAR(*duration, 2.0, 0.1);
  auto size = probe_dimensions("/usr/bin/ffprobe", *media);
  ASSERT_TRUE(size.ok()) << size.error().text();
  EXPECT_EQ(*size, std::make_pair(320u, 240u));
}

// With no video stream, selecting v:0 matches nothing. ffprobe then prints nothing and succeeds,
// so the error quotes an empty output.
TEST_F(RealProbe, AudioOnlyFileHasNoDimensions) {
  const fs::path audio = *dir / "tone.wav";
  ASSERT_TRUE(run_tool("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440",
                                           "-t", "1", audio.string()})
                  .ok());
  auto size = probe_dimensions("/usr/bin/ffprobe", audio);
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().text(), "could not parse dimensions from ffprobe output: \"\"");
}

TEST_F(RealProbe, MissingFileIsAFailedRunWithFfprobesMessage) {
  const fs::path missing = *dir / "missing.mp4";
  auto duration = probe_duration("/usr/bin/ffprobe", missing);
  ASSERT_FALSE(duration.ok());
  const std::string text = duration.error().text();
  // rfind with start 0 matches only at position 0, so this checks that the text starts with the
  // program path and first arguments.
  EXPECT_EQ(text.rfind("/usr/bin/ffprobe [\"-v\", \"error\"", 0), 0u) << text;
  EXPECT_NE(text.find("failed (exit code: 1):\n"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
}

}  // namespace
}  // namespace vt
