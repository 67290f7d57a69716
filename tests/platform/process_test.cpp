/*
 * Starts real child processes and checks what arrives. Most runs use the helper program at
 * VT_TEST_EMIT, whose argument words each name an action, such as out:text, exit:3 or env:NAME.
 * The tests cover argument boundaries, separate output streams, exit codes and signals, spawn
 * errors, the working folder, environment changes, standard input and descriptor inheritance. run
 * spawns, drains both pipes together, then waits, in that order: a child blocked on a full pipe
 * would never exit if we waited first. A nonzero spawn code is an errno-style value, and then
 * nothing is read or waited on.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

// Everything one run leaves behind; out, err and status stay default when the spawn fails.
struct Finished {
  int spawn_rc = 0;
  std::string out;
  std::string err;
  ExitStatus status;
};

Finished run(ProcessSpec spec) {
  Finished f;
  ChildProcess child;
  f.spawn_rc = spawn_process(spec, child);
  // On a failed spawn there are no pipes to read and no child to reap.
  if (f.spawn_rc != 0) return f;
  EXPECT_EQ(read_both_to_end(child.stdout_pipe, child.stderr_pipe, f.out, f.err), 0);
  EXPECT_EQ(child.wait(f.status), 0);
  return f;
}

// Builds a spec that runs the helper with the given action words; it sets no working folder or
// environment changes.
ProcessSpec emit(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = VT_TEST_EMIT;
  spec.args = std::move(args);
  return spec;
}

// Splits on '\n' and drops any text after the last newline. "a\n\nb" gives {"a", ""}, so an empty
// argument still shows up as an empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The arguments include shell metacharacters, an empty string and UTF-8. Each must come back byte
// for byte on its own line, which fails if anything splits, joins or expands them.
TEST(Spawn, EachArgumentArrivesAsOneEntry) {
  const std::vector<std::string> args = {
      "",       "two words", "semi;colon",  "$HOME",       "`x`",
      "a\"b'c", "*",         "back\\slash", "caf\xC3\xA9", "--flag=1"};
  // "args" is the helper action that echoes every following argument on its own line.
  std::vector<std::string> argv = {"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Finished f = run(emit(argv));
  ASSERT_EQ(f.spawn_rc, 0);
  EXPECT_EQ(lines_of(f.out), args);
  EXPECT_TRUE(exit_success(f.status));
}

TEST(Spawn, SeparatesStreamsAndReportsExitCodesAndSignals) {
  // The C++ text "\\n" passes a backslash and an n; the helper turns it into a newline, as the
  // expected output shows.
  Finished f = run(emit({"out:to out\\n", "err:to err\\n", "exit:3"}));
  EXPECT_EQ(f.out, "to out\n");
  EXPECT_EQ(f.err, "to err\n");
  EXPECT_TRUE(f.status.exited);
  EXPECT_EQ(f.status.code, 3);
  EXPECT_FALSE(exit_success(f.status));

  // A child killed by a signal has exited false and carries the signal number instead of a code.
  f = run(emit({"kill:9"}));
  EXPECT_FALSE(f.status.exited);
  EXPECT_EQ(f.status.signal, 9);
  EXPECT_EQ(exit_status_text(f.status), "signal: 9 (SIGKILL)");
}

// Both streams far beyond a pipe's capacity: reading one after the other would stall.
TEST(Spawn, ReadsLargeOutputOnBothStreamsAtOnce) {
  // Errors and output alternate in 300 pairs of 1,000-byte chunks, so each stream carries 300,000
  // bytes.
  const std::string chunk(1000, 'x');
  std::vector<std::string> args;
  for (int i = 0; i < 300; ++i) {
    args.push_back("err:" + chunk);
    args.push_back("out:" + chunk);
  }
  const Finished f = run(emit(args));
  EXPECT_EQ(f.out.size(), 300'000u);
  EXPECT_EQ(f.err.size(), 300'000u);
}

// Each failure must show up as spawn_rc, not as a child exit code: ENOENT for a missing program or
// working folder, and EACCES for a file without execute permission.
TEST(Spawn, MissingProgramOrFolderIsAnOsError) {
  test::TempDir tmp;
  ProcessSpec spec;
  spec.program = tmp / "no-such-program";
  EXPECT_EQ(run(spec).spawn_rc, ENOENT);

  spec = emit({"cwd"});
  spec.cwd = tmp / "no-such-folder";
  EXPECT_EQ(run(spec).spawn_rc, ENOENT);

  // A file that is not executable.
  spec.program = tmp.write("plain.txt", "text");
  // The working folder is cleared so the non-executable program is the only thing at fault.
  spec.cwd.reset();
  EXPECT_EQ(run(spec).spawn_rc, EACCES);
}

// The OS would take each text only up to a NUL byte; such a start is refused and runs nothing.
TEST(Spawn, ANulByteInAnyTextStartsNothing) {
  test::TempDir tmp;
  // The shell creates this file only if a child actually ran, so its absence shows nothing
  // started.
  const fs::path marker = tmp / "started";
  const std::string nul("a\0b", 3);
  ProcessSpec base;
  base.program = "/bin/sh";
  // With sh -c, the first argument after the script is $0, here the marker path.
  base.args = {"-c", "touch \"$0\"", marker.string()};
  struct Case {
    const char* what;
    std::function<void(ProcessSpec&)> change;
  };
  const Case cases[] = {
      {"argument", [&](ProcessSpec& s) { s.args.push_back(nul); }},
      {"program", [&](ProcessSpec& s) { s.program = "/bin/sh" + nul; }},
      {"working folder", [&](ProcessSpec& s) { s.cwd = tmp.path().string() + nul; }},
      {"environment value",
       [&](ProcessSpec& s) {
         s.env_changes.push_back({"X", nul});
       }},
      {"environment name",
       [&](ProcessSpec& s) {
         s.env_changes.push_back({nul, "x"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy of base, so exactly one text carries the NUL byte.
    ProcessSpec spec = base;
    c.change(spec);
    EXPECT_EQ(run(spec).spawn_rc, kNulByteError);
    EXPECT_FALSE(fs::exists(marker));
  }
  EXPECT_EQ(os_error_text(kNulByteError), "nul byte found in provided data");
  EXPECT_EQ(run(base).spawn_rc, 0);  // the same start without the NUL byte runs
  EXPECT_TRUE(fs::exists(marker));
}

TEST(Spawn, WorkingFolderAndRelativeProgramPath) {
  test::TempDir tmp;
  tmp.mkdir("work");
  tmp.mkdir("bin");
  fs::copy_file(VT_TEST_EMIT, tmp / "bin/emit");
  // Our own working folder becomes tmp, which is what lets the relative "bin/emit" resolve.
  test::ScopedCwd cwd(tmp.path());

  ProcessSpec spec;
  spec.program = "bin/emit";  // relative to our folder, not to the program's working folder
  spec.args = {"cwd"};
  spec.cwd = tmp / "work";
  Finished f = run(spec);
  ASSERT_EQ(f.spawn_rc, 0);
  // Compared in canonical form because the working folder read back from the system has links
  // resolved.
  EXPECT_EQ(fs::path(f.out), fs::canonical(tmp / "work"));

  // With no working folder given, the child inherits ours.
  spec.cwd.reset();
  f = run(spec);
  ASSERT_EQ(f.spawn_rc, 0);
  EXPECT_EQ(fs::path(f.out), fs::canonical(tmp.path()));
}

// A nullopt change removes a variable and a value sets one. When a name repeats, the later change
// wins: VT_T_NEW ends as "c", not "a=b". The helper prints <unset> for a missing variable, and
// "out:|" prints the separators.
TEST(Spawn, EnvironmentChangesApplyOnlyToTheChild) {
  test::ScopedEnv env;
  env.set("VT_T_KEEP", "kept");
  env.set("VT_T_DROP", "dropped");
  env.set("VT_T_CHANGE", "old");
  ProcessSpec spec = emit({"env:VT_T_KEEP", "out:|", "env:VT_T_DROP", "out:|", "env:VT_T_CHANGE",
                           "out:|", "env:VT_T_NEW"});
  spec.env_changes = {
      {"VT_T_DROP", std::nullopt}, {"VT_T_CHANGE", "new"}, {"VT_T_NEW", "a=b"}, {"VT_T_NEW", "c"}};
  EXPECT_EQ(run(spec).out, "kept|<unset>|new|c");
  // A fresh run without changes still sees the old value, so the parent's environment was not
  // touched.
  EXPECT_EQ(run(emit({"env:VT_T_DROP"})).out, "dropped");
  // A variable whose name is a prefix of another is not touched by the other's change.
  spec = emit({"env:VT_T_KEEP"});
  spec.env_changes = {{"VT_T_KEE", std::nullopt}};
  EXPECT_EQ(run(spec).out, "kept");
}

// The helper's "stdin" action prints how many bytes it read. The null device gives 0, and the
// inherited five-byte file gives 5.
TEST(Spawn, StandardInputIsTheNullDeviceUnlessInherited) {
  test::TempDir tmp;
  const fs::path input = tmp.write("input.txt", "12345");
  // Our own standard input is the file for the duration of the test.
  const int saved = ::dup(0);
  const int file = ::open(input.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  ::dup2(file, 0);
  ::close(file);

  ProcessSpec spec = emit({"stdin"});
  const std::string null_device = run(spec).out;
  spec.stdin_mode = StdinMode::inherit;
  const std::string inherited = run(spec).out;

  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(null_device, "0");
  EXPECT_EQ(inherited, "5");
}

// The first child stays alive with its pipes open while the second prints its open descriptors,
// space-separated.
TEST(Spawn, OurPipeEndsDoNotLeakIntoTheChild) {
  ChildProcess first;
  ASSERT_EQ(spawn_process(emit({"sleep:200"}), first), 0);
  // The second child must not hold the first child's pipes (or its own read ends) open.
  ChildProcess second;
  ASSERT_EQ(spawn_process(emit({"fds"}), second), 0);
  std::string out, err;
  ASSERT_EQ(read_both_to_end(second.stdout_pipe, second.stderr_pipe, out, err), 0);
  ExitStatus status;
  ASSERT_EQ(second.wait(status), 0);
  for (int fd : {first.stdout_pipe.native(), first.stderr_pipe.native()}) {
    // Both sides are padded with spaces so that descriptor 3 does not match inside 13.
    EXPECT_EQ((" " + out + " ").find(" " + std::to_string(fd) + " "), std::string::npos)
        << "descriptor " << fd << " leaked; open: " << out;
  }
  // Our read ends are closed before waiting on the first child, which is then reaped.
  first.stdout_pipe.close();
  first.stderr_pipe.close();
  ASSERT_EQ(first.wait(status), 0);
}

// The first wait reaps the child, so the second finds no child and returns ECHILD.
TEST(Spawn, WaitTwiceFails) {
  ChildProcess child;
  ASSERT_EQ(spawn_process(emit({}), child), 0);
  std::string out, err;
  ASSERT_EQ(read_both_to_end(child.stdout_pipe, child.stderr_pipe, out, err), 0);
  ExitStatus status;
  EXPECT_EQ(child.wait(status), 0);
  EXPECT_EQ(child.wait(status), ECHILD);
}

}  // namespace
}  // namespace vt::platform
