/*
 * Checks the blocking tool runners. run_tool returns captured standard output, and run_tool_stderr
 * returns standard error. run_command applies a Command's arguments, environment changes and
 * working folder, and run_tool_stdout_lines hands standard output to a callback line by line. Most
 * cases drive the kEmit program, and the expectations show what its arguments do: out: and err:
 * write escaped text to a stream, while exit: and kill: end the process. A failure is checked both
 * as exact Error text and as a ToolFailure record, which info<ToolFailure>() still finds after
 * context is added.
 */
#include <gtest/gtest.h>

#include <thread>

#include "pipeline/tools/tools.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// The emit program as a path, for the program parameter; kEmitText holds the same value as text
// for building expected messages.
const fs::path kEmit = VT_TEST_EMIT;
const std::string kEmitText = VT_TEST_EMIT;

TEST(RunTool, ReturnsStandardOutputUntrimmedOnSuccess) {
  // Leading blanks and the CR LF come back intact, so run_tool trims nothing, and the err: text
  // stays out of the result. The escapes are passed as backslash pairs and return as real control
  // characters.
  auto out = run_tool(kEmit, {"out:  hello\\r\\n", "err:noise\\n"});
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "  hello\r\n");
}

TEST(RunTool, FailureTextHasProgramArgumentsStatusAndWholeStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
    std::string status;       // of the ToolFailure
    std::string stderr_text;  // of the ToolFailure
  };
  // 100 000 bytes of standard error must appear whole in both the message and the ToolFailure, so
  // nothing caps its length.
  const std::string big(100'000, 'e');
  // The expected text is the program, then the arguments as a bracketed list of quoted strings
  // with quotes and backslashes escaped, then failed (status): and a line feed, then the whole
  // standard error. For example, err:boom\n and exit:1 end in (exit code: 1): followed by boom and
  // a line feed.
  const Case cases[] = {
      {"exit code 1 with a and b",
       {"err:boom\\n", "exit:1"},
       kEmitText + " [\"err:boom\\\\n\", \"exit:1\"] failed (exit code: 1):\nboom\n",
       "exit code: 1",
       "boom\n"},
      {"no standard error",
       {"exit:7"},
       kEmitText + " [\"exit:7\"] failed (exit code: 7):\n",
       "exit code: 7",
       ""},
      {"arguments with quotes and backslashes",
       {"out:ignored", "err:C:\\\\a \"q\"", "exit:2"},
       kEmitText +
           " [\"out:ignored\", \"err:C:\\\\\\\\a \\\"q\\\"\", \"exit:2\"] failed (exit code: "
           "2):\nC:\\a \"q\"",
       "exit code: 2",
       "C:\\a \"q\""},
      {"killed by a signal",
       {"kill:9"},
       kEmitText + " [\"kill:9\"] failed (signal: 9 (SIGKILL)):\n",
       "signal: 9 (SIGKILL)",
       ""},
      {"long standard error unshortened",
       {"err:" + big, "exit:1"},
       kEmitText + " [\"err:" + big + "\", \"exit:1\"] failed (exit code: 1):\n" + big,
       "exit code: 1",
       big},
  };
  for (const auto& c : cases) {
    auto out = run_tool(kEmit, c.args);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().text(), c.expected) << c.name;
    // A chain of one means the failure is a single Error, not context layered over a cause.
    EXPECT_EQ(out.error().chain().size(), 1u) << c.name;
    // The same facts as data, kept under added context.
    const Error outer = out.error().context("outer");
    // The record survives the outer context layer, so callers can read status and stderr_text
    // without parsing the message.
    const auto* failure = outer.info<ToolFailure>();
    ASSERT_NE(failure, nullptr) << c.name;
    EXPECT_EQ(failure->program, kEmit) << c.name;
    EXPECT_EQ(failure->args, c.args) << c.name;
    EXPECT_EQ(failure->status, c.status) << c.name;
    EXPECT_EQ(failure->stderr_text, c.stderr_text) << c.name;
  }
}

TEST(RunTool, AProgramThatCannotStartCarriesNoToolFailure) {
  test::TempDir tmp;
  auto out = run_tool(tmp / "absent", {});
  ASSERT_FALSE(out.ok());
  // The process never ran, so there is no status to record; a null info<ToolFailure>() is what
  // separates an unstartable program from a failing one.
  EXPECT_EQ(out.error().info<ToolFailure>(), nullptr) << out.error().text();
}

// The documented example: a program that writes boom and a line feed and exits with 1, run with
// the arguments a and b.
TEST(RunTool, ExampleFailureText) {
  test::TempDir tmp;
  const fs::path script = tmp.write("fail.sh", "#!/bin/sh\nprintf 'boom\\n' >&2\nexit 1\n", true);
  auto out = run_tool(script, {"a", "b"});
  ASSERT_FALSE(out.ok());
  // The program is shown exactly as the given path string, and a standard error line feed ends the
  // text.
  EXPECT_EQ(out.error().text(), script.string() + " [\"a\", \"b\"] failed (exit code: 1):\nboom\n");
}

TEST(RunTool, ProgramPathWithBlanksAndNonAsciiCharacters) {
  test::TempDir tmp;
  // One folder name holds a space and the file name holds non-ASCII bytes; both spawning and the
  // failure text must keep the path byte for byte.
  const fs::path program = tmp / "dir with space/\xC3\xA9mit";
  fs::create_directories(program.parent_path());
  fs::copy_file(kEmit, program);
  auto out = run_tool(program, {"out:ran"});
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "ran");
  out = run_tool(program, {"exit:4"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), program.string() + " [\"exit:4\"] failed (exit code: 4):\n");
}

TEST(RunTool, InvalidUtf8IsReplaced) {
  // A lone byte that is not valid UTF-8 becomes the three-byte replacement sequence, while the
  // valid two-byte sequence passes unchanged.
  auto out = run_tool(kEmit, {"out:caf\\xe9 \\xc3\\xa9"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "caf\xEF\xBF\xBD \xC3\xA9");
  // Standard error is decoded the same way before it enters the failure text, so its last four
  // bytes are the replacement sequence and the line feed.
  out = run_tool(kEmit, {"err:\\xff\\n", "exit:1"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text().substr(out.error().text().size() - 4), "\xEF\xBF\xBD\n");
}

TEST(RunTool, WorkingFolderAndNullInput) {
  test::TempDir tmp;
  // cwd prints the working folder, and stdin reports 0 per the expected text, so the child reads
  // nothing from its input.
  auto out = run_tool(kEmit, {"cwd", "out:|", "stdin"}, tmp.path());
  ASSERT_TRUE(out.ok());
  // canonical resolves links in the temporary path, matching the folder as the child reports it.
  EXPECT_EQ(*out, fs::canonical(tmp.path()).string() + "|0");
}

TEST(RunTool, MissingProgramFailsToSpawn) {
  test::TempDir tmp;
  const fs::path missing = tmp / "bin/ffmpeg";
  struct Case {
    const char* name;
    Result<std::string> result;
  };
  // All three runners must give the same spawn text, with the OS error number in parentheses.
  Case cases[] = {
      {"run_tool", run_tool(missing, {"-version"})},
      {"run_tool_stderr", run_tool_stderr(missing, {})},
      {"run_command", run_command(hidden_command(missing))},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error().text(),
              "failed to spawn " + missing.string() + ": No such file or directory (os error 2)")
        << c.name;
    // The chain has two links: the spawn message and the OS error under it, which text() joins
    // with a colon.
    EXPECT_EQ(c.result.error().chain().size(), 2u);
  }
  auto streamed = run_tool_streaming(missing, {}, std::nullopt, [](std::string_view) {});
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().text(),
            "failed to spawn " + missing.string() + ": No such file or directory (os error 2)");

  // A working folder that does not exist is reported the same way.
  auto out = run_tool(kEmit, {}, tmp / "no-such-folder");
  ASSERT_FALSE(out.ok());
  // The message names the program, not the folder, so a bad working folder reads exactly like a
  // missing program.
  EXPECT_EQ(out.error().text(),
            "failed to spawn " + kEmitText + ": No such file or directory (os error 2)");
}

TEST(RunTool, ANulByteInAnArgumentFailsBeforeAnythingStarts) {
  test::TempDir tmp;
  const std::string expected = "failed to spawn /bin/sh: nul byte found in provided data";
  // The explicit length of 3 is needed, because a plain literal would stop at the nul and drop it.
  const std::vector<std::string> args = {"-c", "touch started", std::string("x\0y", 3)};
  auto captured = run_tool("/bin/sh", args, tmp.path());
  ASSERT_FALSE(captured.ok());
  EXPECT_EQ(captured.error().text(), expected);
  auto streamed = run_tool_streaming("/bin/sh", args, tmp.path(), [](std::string_view) {});
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().text(), expected);
  // The argument is rejected before spawning, so the touch script never runs and no marker file
  // appears.
  EXPECT_FALSE(fs::exists(tmp / "started"));
}

// run_tool_stderr returns standard error as a success even after a non-zero exit or a kill.
TEST(RunToolStderr, ReturnsStandardErrorWhateverTheExitCode) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"out:ignored", "err:measured\\n", "exit:1"}, "measured\n"},
      {{"err:ok", "exit:0"}, "ok"},
      {{"out:only stdout"}, ""},
      {{"err:before", "kill:9"}, "before"},
  };
  for (const auto& [args, expected] : cases) {
    auto err = run_tool_stderr(kEmit, args);
    ASSERT_TRUE(err.ok()) << err.error().text();
    EXPECT_EQ(*err, expected);
  }
}

TEST(RunCommand, AppliesEnvironmentChangesAndWorkingFolder) {
  // VT_T_REMOVED is set in this process so the child would inherit it, which gives the removal in
  // command.env something to take away.
  test::ScopedEnv env;
  env.set("VT_T_REMOVED", "x");
  test::TempDir tmp;
  Command command = hidden_command(kEmit);
  // hidden_command starts with no arguments, no folder and no environment changes; the fields are
  // then filled in directly.
  EXPECT_EQ(command.program, kEmit);
  EXPECT_TRUE(command.args.empty());
  EXPECT_FALSE(command.cwd.has_value());
  EXPECT_TRUE(command.env.empty());

  command.args = {"env:PATH", "out:|", "env:VT_T_REMOVED", "out:|", "cwd"};
  // A value sets a variable and nullopt removes it; the emit program prints <unset> for the
  // removed one.
  command.env = {{"PATH", "/runtime/node:/usr/bin"}, {"VT_T_REMOVED", std::nullopt}};
  command.cwd = tmp.path();
  auto out = run_command(command);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "/runtime/node:/usr/bin|<unset>|" + fs::canonical(tmp.path()).string());
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// Standard output line by line, standard error kept whole for the failure text.
TEST(RunToolStdoutLines, StandardOutputArrivesLineByLineAndIsNotKept) {
  // Recorded so the callback can check that it runs on the calling thread.
  const auto caller = std::this_thread::get_id();
  test::TempDir tmp;
  const fs::path marker = tmp / "marker";
  // A line, then a pause before the marker: the line must be seen before the program gets there.
  const fs::path program =
      tmp.write("slow.sh",
                "#!/bin/sh\nprintf 'first\\r\\n  \\n'\necho noise >&2\nsleep 1\ntouch '" +
                    marker.string() + "'\nprintf 'second\\rthird'\n",
                true);
  std::vector<std::string> lines;
  bool other_thread = false;
  bool marker_missing_at_first_line = false;
  // Standard output is split at CR and LF, trimmed, and its blank lines dropped, giving first,
  // second and third; the noise on standard error reaches no callback.
  const Status run = run_tool_stdout_lines(program, {}, [&](std::string_view line) {
    lines.emplace_back(line);
    other_thread = other_thread || std::this_thread::get_id() != caller;
    if (line == "first") marker_missing_at_first_line = !fs::exists(marker);
  });
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(other_thread);
  EXPECT_TRUE(marker_missing_at_first_line);
}

TEST(RunToolStdoutLines, AFailureHasTheCapturedRunsTextAndToolFailure) {
  const std::string big(100'000, 'e');
  const std::vector<std::vector<std::string>> cases = {
      {"out:progress=1\\n", "err:boom\\n", "exit:1"},
      {"err:C:\\\\a \"q\"", "exit:2"},
      {"out:progress=1\\n", "kill:9"},
      {"err:" + big, "out:x\\n", "err:" + big, "exit:1"},
  };
  for (const auto& args : cases) {
    // The captured run is the reference: streaming must give the same failure text and
    // ToolFailure, changing only how standard output is delivered.
    auto captured = run_tool(kEmit, args);
    ASSERT_FALSE(captured.ok());
    std::vector<std::string> lines;
    const Status streamed = run_tool_stdout_lines(
        kEmit, args, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_FALSE(streamed.ok()) << args.back();
    EXPECT_EQ(streamed.error().text(), captured.error().text()) << args.back();
    const auto* failure = streamed.error().info<ToolFailure>();
    ASSERT_NE(failure, nullptr);
    // In the last case, standard error is written around a stdout line, and stderr_text must still
    // hold both halves in full.
    EXPECT_EQ(failure->stderr_text, captured.error().info<ToolFailure>()->stderr_text);
    EXPECT_EQ(failure->args, args);
  }
}

TEST(RunToolStdoutLines, LongOutputOnBothStreamsAtOnceAndAProgramThatCannotStart) {
  std::vector<std::string> args;
  const std::string line(3000, 'x');
  // 200 lines on each stream, 3000 bytes each: the run must finish with this much output on both
  // streams at once.
  for (int i = 0; i < 200; ++i) {
    args.push_back("out:" + line + "\\n");
    args.push_back("err:" + line);
  }
  args.push_back("exit:3");
  size_t lines = 0;
  const Status run = run_tool_stdout_lines(kEmit, args, [&](std::string_view) { ++lines; });
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(lines, 200u);
  // All standard error is kept: 200 × 3000 = 600 000 bytes.
  EXPECT_EQ(run.error().info<ToolFailure>()->stderr_text.size(), 200 * 3000u);

  test::TempDir tmp;
  // An empty callback is accepted, since a program that never starts produces no line.
  const Status missing = run_tool_stdout_lines(tmp / "absent", {}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "failed to spawn " + (tmp / "absent").string() +
                                        ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vt
