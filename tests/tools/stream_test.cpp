/*
 * Checks run_tool_streaming and run_command_streaming, which pass each line from both output
 * streams to a callback on the calling thread and return a StreamedRun with a success flag and a
 * tail. The stream helper collects the lines and the run, and each test compares them with what
 * the emit program's arguments write. Lines are split at CR or LF, trimmed, and invalid UTF-8 is
 * replaced. The tail is the last forty lines joined by line feeds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "pipeline/tools/tools.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

const fs::path kEmit = VT_TEST_EMIT;

struct Streamed {
  std::vector<std::string> lines;
  StreamedRun run;
};

// A failed spawn counts as a test failure and leaves a default StreamedRun; a non-zero exit is not
// a spawn failure, so its run is still returned.
Streamed stream(const std::vector<std::string>& args,
                const std::optional<fs::path>& cwd = std::nullopt) {
  Streamed s;
  auto run = run_tool_streaming(kEmit, args, cwd,
                                [&](std::string_view line) { s.lines.emplace_back(line); });
  EXPECT_TRUE(run.ok()) << run.error().text();
  if (run.ok()) s.run = *run;
  return s;
}

// Joins lines with line feeds and none at the end, the form the tail takes: {a, b} gives a, a line
// feed, then b.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

using Lines = std::vector<std::string>;

TEST(Streaming, SplitsAtCarriageReturnsAndLineFeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Lines expected;
  };
  // Blank terminated lines are dropped, but a final unterminated piece of only blanks still yields
  // one empty line.
  const Case cases[] = {
      {"CR LF, bare CR, end without line end", {"out:a\\r\\nb\\rc"}, {"a", "b", "c"}},
      {"progress redraws", {"out:10%\\r20%\\r30%\\r\\n"}, {"10%", "20%", "30%"}},
      {"blank lines are skipped", {"out:\\n\\n  \\t \\nx\\n\\r\\n"}, {"x"}},
      {"white space trimmed", {"out: \\t padded \\xe3\\x80\\x80\\n"}, {"padded"}},
      {"trailing blanks give a last empty line", {"out:x\\n   "}, {"x", ""}},
      {"no output", {}, {}},
      {"end after line end", {"out:only\\n"}, {"only"}},
      {"standard error too", {"err:e1\\n"}, {"e1"}},
      {"invalid bytes shown as U+FFFD",
       {"out:caf\\xe9\\n\\xff\\xfe\\n"},
       {"caf\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"pieces of one line across writes",
       {"out:hel", "sleep:30", "out:lo\\nwor", "sleep:30", "out:ld"},
       {"hello", "world"}},
  };
  for (const auto& c : cases) {
    const Streamed s = stream(c.args);
    EXPECT_EQ(s.lines, c.expected) << c.name;
    // The tail equals all lines joined, since every case has fewer than forty lines.
    EXPECT_EQ(s.run.tail, join(c.expected)) << c.name;
    EXPECT_TRUE(s.run.success) << c.name;
  }
}

TEST(Streaming, TailKeepsTheLastFortyLines) {
  const Streamed s = stream({"lines:100"});
  ASSERT_EQ(s.lines.size(), 100u);
  EXPECT_EQ(s.lines.front(), "line 1");
  EXPECT_EQ(s.lines.back(), "line 100");
  Lines expected;
  for (int i = 61; i <= 100; ++i) expected.push_back("line " + std::to_string(i));
  EXPECT_EQ(s.run.tail, join(expected));

  const Streamed exactly = stream({"lines:40"});
  // With exactly 40 lines the first one is still kept, so the limit of forty is inclusive.
  EXPECT_EQ(exactly.run.tail.substr(0, 7), "line 1\n");
}

TEST(Streaming, CharacterSplitAcrossReadsIsDecodedWhole) {
  // 4095 bytes, then a two-byte character whose second byte is the 4097th, written apart.
  const std::string first(4095, 'a');
  for (const char* character : {"\\xc3\\xa9", "\\xe2\\x82\\xac", "\\xf0\\x9f\\x98\\x80"}) {
    // Each escaped byte is four characters, so substr(0, 4) sends the first byte with the 4095
    // a's, making 4096 bytes in the first write. size()/4 counts the bytes: the two-byte case
    // expects 4095 + 2 + 1 = 4098.
    const Streamed s = stream({"out:" + first + std::string(character).substr(0, 4), "sleep:30",
                               "out:" + std::string(character).substr(4) + "!\\n"});
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].size(), 4095 + (std::string(character).size() / 4) + 1);
    // No replacement sequence means the incomplete character was held back until its remaining
    // bytes arrived.
    EXPECT_EQ(s.lines[0].find("\xEF\xBF\xBD"), std::string::npos) << character;
  }
}

TEST(Streaming, ReportsExitCodeAndKeepsTheTailOnFailure) {
  // A non-zero exit still returns a StreamedRun, with success false and the standard error line in
  // the tail.
  Streamed s = stream({"out:working\\n", "err:bad input\\n", "exit:3"});
  EXPECT_FALSE(s.run.success);
  EXPECT_EQ(s.lines.size(), 2u);
  EXPECT_NE(s.run.tail.find("bad input"), std::string::npos);

  s = stream({"out:partial\\n", "kill:9"});
  EXPECT_FALSE(s.run.success);
  // After a kill the tail keeps what was written before.
  EXPECT_EQ(s.run.tail, "partial");
}

TEST(Streaming, BothStreamsShareOneTailInArrivalOrder) {
  // The sleeps space the writes so their arrival order is fixed; both streams feed one callback
  // and one tail.
  const Streamed s =
      stream({"out:o1\\n", "sleep:30", "err:e1\\n", "sleep:30", "out:o2\\n", "sleep:30", "err:e2"});
  EXPECT_EQ(s.lines, (Lines{"o1", "e1", "o2", "e2"}));
  EXPECT_EQ(s.run.tail, "o1\ne1\no2\ne2");
}

TEST(Streaming, CallbackRunsOnTheCallingThreadAsLinesArrive) {
  const auto caller = std::this_thread::get_id();
  test::TempDir tmp;
  const fs::path marker = tmp / "marker";
  int calls = 0;
  bool other_thread = false;
  bool marker_missing_at_first_line = false;
  // The program writes a line, waits, then creates the marker file: the first line must be
  // seen before the program gets that far.
  const std::string script =
      "#!/bin/sh\necho first\nsleep 1\ntouch '" + marker.string() + "'\necho second\n";
  const fs::path program = tmp.write("slow.sh", script, true);
  // first must arrive while the script sleeps, before the marker exists, so lines are delivered as
  // they come and not after exit.
  auto run = run_tool_streaming(program, {}, std::nullopt, [&](std::string_view line) {
    ++calls;
    if (std::this_thread::get_id() != caller) other_thread = true;
    if (line == "first") marker_missing_at_first_line = !fs::exists(marker);
  });
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(other_thread);
  EXPECT_TRUE(marker_missing_at_first_line);
  EXPECT_EQ(run->tail, "first\nsecond");
}

TEST(Streaming, WorkingFolderAndInheritedInput) {
  test::TempDir tmp;
  const Streamed s = stream({"cwd", "out:\\n"}, tmp.path());
  EXPECT_EQ(s.lines, Lines{fs::canonical(tmp.path()).string()});
}

TEST(Streaming, ManyLongLinesOnBothStreams) {
  std::vector<std::string> args;
  const std::string line(3000, 'x');
  for (int i = 0; i < 200; ++i) {
    args.push_back("out:" + line + "\\n");
    args.push_back("err:" + line + "\\r");
  }
  const Streamed s = stream(args);
  EXPECT_EQ(s.lines.size(), 400u);
  // 400 lines arrive, but the tail keeps 40 of them at 3000 bytes each plus 39 line feeds: 120 039
  // bytes.
  EXPECT_EQ(s.run.tail.size(), 40 * 3000 + 39u);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST(Streaming, CommandCarriesEnvironmentChanges) {
  Command command = hidden_command(VT_TEST_EMIT);
  command.args = {"env:VT_T_SET", "out:\\n", "env:HOME", "out:\\n"};
  // VT_T_SET is added and HOME removed only in the child's environment; the second line prints
  // <unset>.
  command.env = {{"VT_T_SET", "from the command"}, {"HOME", std::nullopt}};
  std::vector<std::string> lines;
  auto run = run_command_streaming(command, [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(lines, (std::vector<std::string>{"from the command", "<unset>"}));
}

}  // namespace
}  // namespace vt
