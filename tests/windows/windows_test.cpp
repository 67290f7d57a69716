// The Windows side of the platform module and the tool runner, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "pipeline/tools/tools.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "tests/support/component_env.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::path_from_text;

// Expected wherever a UTF-16 code unit cannot become UTF-8, such as a lone surrogate, in the text
// tests below.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  // A name that already exists makes create_directory return false, and another random number is
  // tried; any other failure throws, so the loop cannot spin on a missing temporary folder.
  TempDir() {
    std::random_device seed;
    for (;;) {
      path_ = fs::temp_directory_path() / ("vt-win-" + std::to_string(seed()));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is simply left.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path echo_program() {
  // make_preferred turns forward slashes into backslashes, so the path has the Windows form
  // wherever it is quoted in a command line or compared in an error text.
  return fs::absolute(path_from_text(VT_TEST_ECHO)).make_preferred();
}

// The arguments as the child received them: each ended by a NUL.
std::vector<std::string> split_at_nul(const std::string& bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  // Bytes after the last NUL are dropped and empty input gives no arguments: "x\0\0" yields {"x",
  // ""}, which is how an empty argument is told apart from none.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') {
      out.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Each row is one child start: spaces and tabs, empty arguments, quotes, backslashes before a
// closing quote or before a quote, non-ASCII text, and a tool-like command line. Built once on
// first use.
const std::vector<std::vector<std::string>>& argument_table() {
  static const std::vector<std::vector<std::string>> table = {
      {"plain"},
      {"two words", "tab\there"},
      {""},
      {"", "", "x"},
      {"say \"hi\"", "\"", "\"\"", "a\"b"},
      {"C:\\dir\\", "C:\\my dir\\", "end\\\\", "\\"},
      {"a\\\"b", "a\\\\\"b", "\\\"quoted\\\""},
      {"caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80", "\xD0\x9B\xD0\xB5\xD0\xBA"},
      {"-i", "C:\\Users\\Lecture Room\\talk (final).mp4", "-vf", "scale=768:-2"},
  };
  return table;
}

std::string shown(const std::vector<std::string>& args) {
  std::string out;
  // The brackets make empty and blank arguments visible in a failure message: {"", "x"} shows as
  // "[][x]".
  for (const std::string& arg : args) out += "[" + arg + "]";
  return out;
}

TEST(WindowsProcess, EchoChildReceivesEveryArgumentExactly) {
  for (const auto& args : argument_table()) {
    // ASSERT rather than EXPECT, since dereferencing a failed Result below would be invalid.
    auto out = run_tool(echo_program(), args);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(split_at_nul(*out), args) << shown(args);
  }
}

TEST(WindowsProcess, BatchProgramPassesEveryArgumentThroughCmd) {
  TempDir dir;
  const fs::path script = dir.path() / "echo args.cmd";
  // The temporary stream is flushed and closed at the end of this statement, before the script
  // runs; "@" keeps cmd from echoing the line and %* forwards every argument as cmd received it.
  std::ofstream(script) << "@\"" << platform::path_to_text(echo_program()) << "\" %*\r\n";
  // "%" is kept from expanding by a "%cd:~,%" trick that Wine's cmd.exe does not follow, so it
  // is checked on the command line's text only (platform tests).
  auto table = argument_table();
  // cmd's special characters matter only to this batch path, so they are added here and not to the
  // shared table.
  table.push_back({"a&b|c^d<e>f", "(x)", "!bang!", "x=y;z,w"});
  for (const auto& args : table) {
    auto out = run_tool(script, args);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(split_at_nul(*out), args) << shown(args);
  }
  // cmd.exe would cut the line at a line break: such an argument is refused, nothing runs.
  auto refused = run_tool(script, {"a\nb"});
  // Refused before starting: run_tool reports failure and its text begins "failed to spawn ".
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("failed to spawn ")) << refused.error().text();
}

// CREATE_NO_WINDOW gives a console program a console of its own without a window; a child
// started without it by a process that has no console (as under Wine here) has none at all.
TEST(WindowsProcess, ChildOfTheRunnerHasNoConsoleWindow) {
  // "--console" makes the echo program report its window and console state instead of echoing
  // arguments.
  auto out = run_tool(echo_program(), {"--console"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "no window, console");
}

TEST(WindowsProcess, NulByteStartsNothing) {
  // The argument is built with an explicit length of 3, since a C string would end at the embedded
  // NUL.
  platform::ProcessSpec spec{
      echo_program(), {std::string("a\0b", 3)}, std::nullopt, {}, platform::StdinMode::null_device};
  platform::ChildProcess child;
  // spawn_process refuses such an argument with its own code, and os_error_text maps that code to
  // a fixed text.
  EXPECT_EQ(platform::spawn_process(spec, child), platform::kNulByteError);
  EXPECT_EQ(platform::os_error_text(platform::kNulByteError), "nul byte found in provided data");
}

TEST(WindowsProcess, MissingProgramIsOsError2) {
  TempDir dir;
  // A non-ASCII folder name checks that the program path reaches the error text as UTF-8.
  fs::create_directory(dir.path() / L"caf\u00e9");
  const fs::path missing = dir.path() / L"caf\u00e9" / L"missing.exe";
  platform::ProcessSpec spec{missing, {}, std::nullopt, {}, platform::StdinMode::null_device};
  platform::ChildProcess child;
  // spawn_process returns the raw Windows error number; 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(platform::spawn_process(spec, child), 2);
  const std::string system_text = platform::os_error_text(2);
  EXPECT_TRUE(system_text.ends_with(" (os error 2)")) << system_text;
  // The system's message must come before the suffix, must not be empty, and must have its line
  // break removed.
  EXPECT_GT(system_text.size(), std::string_view(" (os error 2)").size()) << system_text;
  EXPECT_EQ(system_text.find('\n'), std::string::npos);
  auto run = run_tool(missing, {});
  ASSERT_FALSE(run);
  // run_tool's text is "failed to spawn ", the program path as UTF-8, ": " and the same system
  // text.
  EXPECT_EQ(run.error().text(), "failed to spawn " + platform::path_to_text(dir.path()) +
                                    "\\caf\xC3\xA9\\missing.exe: " + system_text);
}

TEST(WindowsProcess, ExitCodesAndEnvironmentChanges) {
  TempDir dir;
  const fs::path script = dir.path() / "env.cmd";
  std::ofstream(script) << "@echo %VT_T_CHILD%\r\n@exit /b 3\r\n";
  platform::ProcessSpec spec{
      script, {}, std::nullopt, {{"vt_t_child", "from parent"}}, platform::StdinMode::null_device};
  platform::ChildProcess child;
  ASSERT_EQ(platform::spawn_process(spec, child), 0);
  std::string out, err;
  // Both pipes are read to their end before waiting, so a child that fills one pipe is not left
  // blocked while the parent waits.
  ASSERT_EQ(platform::read_both_to_end(child.stdout_pipe, child.stderr_pipe, out, err), 0);
  platform::ExitStatus status;
  ASSERT_EQ(child.wait(status), 0);
  EXPECT_EQ(out, "from parent\r\n");
  EXPECT_EQ(platform::exit_status_text(status), "exit code: 3");
  // The change is made only in the child's environment; the parent's stays without the variable.
  EXPECT_EQ(platform::env_var("VT_T_CHILD"), std::nullopt);
}

// The program tree of program_tree.cpp: a shell stand-in and the sleeper it starts itself.
struct Tree {
  fs::path dir;
  // Reads a decimal process id from the named file in dir; a missing, empty or non-numeric file
  // gives 0, which means not written yet.
  DWORD id(const wchar_t* name) const {
    std::ifstream in(dir / name);
    DWORD id = 0;
    return in >> id ? id : 0;
  }
  bool started() const { return id(L"shell") != 0 && id(L"sleeper") != 0; }
  std::vector<DWORD> ids() const { return {id(L"shell"), id(L"sleeper")}; }
  bool wait_started() const {
    // Polls every 5 ms at most 4000 times, about 20 seconds, then reports the final state.
    for (int i = 0; i < 4000 && !started(); ++i) Sleep(5);
    return started();
  }
};

fs::path tree_program() {
  return fs::absolute(path_from_text(VT_TEST_PROGRAM_TREE)).make_preferred();
}

// The ids of the processes still running after `ms` milliseconds (ended ones are waited for
// together); each one still running is ended, so that a failure leaves nothing behind.
std::vector<DWORD> survivors(const std::vector<DWORD>& ids, DWORD ms) {
  std::vector<DWORD> left;
  // One deadline is shared by all ids, so the total wait is about ms: with 2000 ms and a first
  // process ending after 500 ms, the second gets the remaining 1500 ms.
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (DWORD id : ids) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    // A process that cannot be opened, for example one that has already gone, counts as ended.
    if (process == nullptr) continue;
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(process, wait) != WAIT_OBJECT_0) {
      left.push_back(id);
      TerminateProcess(process, 1);
    }
    CloseHandle(process);
  }
  return left;
}

TEST(WindowsProcess, NothingStartedOutlivesTheApplicationHoweverItEnds) {
  struct Case {
    const char* name;
    const wchar_t* mode;
    bool terminated;  // ended from outside; otherwise it returns from main while the tool runs
  };
  const Case cases[] = {{"terminated", L"app", true}, {"returns from main", L"app-exit", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Tree tree{dir.path()};
    std::wstring line =
        L"\"" + tree_program().wstring() + L"\" " + c.mode + L" \"" + dir.path().wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION app{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &app));
    // Only the process handle is used; the thread handle is closed at once.
    CloseHandle(app.hThread);
    // Waits for both ids before ending the application, so the tree really exists; the result is
    // asserted only after the handles are closed so a failure leaks nothing.
    const bool started = tree.wait_started();
    // Exit code 9 comes from outside; in the other case the application ends on its own.
    if (c.terminated) TerminateProcess(app.hProcess, 9);
    // Up to 20 seconds for the application to end.
    EXPECT_EQ(WaitForSingleObject(app.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(app.hProcess);
    ASSERT_TRUE(started);
    // Any id still running two seconds later fails the test and is ended by survivors.
    EXPECT_EQ(survivors(tree.ids(), 2000), std::vector<DWORD>{});
  }
}

TEST(WindowsProcess, EndStartedProgramsEndsTheTreeWhileTheApplicationRuns) {
  TempDir dir;
  const Tree tree{dir.path()};
  // Starts as an error, so a thread that never assigns leaves a known failing value.
  Result<StreamedRun> run = Error("not run");
  // The runner thread blocks inside run_tool_streaming while the main thread ends the tree; the
  // output callback ignores the output.
  std::thread runner([&] {
    run = run_tool_streaming(tree_program(), {"shell", platform::path_to_text(dir.path())},
                             std::nullopt, [](std::string_view) {});
  });
  const bool started = tree.wait_started();
  // Called from a thread other than the one waiting on the tool.
  platform::end_started_programs();
  // Joined before run is read, since the thread writes it.
  runner.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(survivors(tree.ids(), 2000), std::vector<DWORD>{});
  ASSERT_TRUE(run) << run.error().text();
  // The run itself returns a value, but it is not a success because its program was ended.
  EXPECT_FALSE(run->success);

  // Later starts run as before.
  auto out = run_tool(echo_program(), {"after"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(split_at_nul(*out), std::vector<std::string>{"after"});
}

TEST(WindowsText, LoneSurrogateInTheEnvironmentReadsAsReplacement) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VT_T_SURROGATE", L"a\xD800z"));
  // env_var_os replaces the lone surrogate with R, while env_var treats text that is not valid as
  // absent.
  EXPECT_EQ(platform::env_var_os("VT_T_SURROGATE"), "a" + R + "z");
  EXPECT_EQ(platform::env_var("VT_T_SURROGATE"), std::nullopt);
  ASSERT_TRUE(SetEnvironmentVariableW(L"VT_T_SURROGATE", L"caf\u00e9 \U0001F600"));
  EXPECT_EQ(platform::env_var("VT_T_SURROGATE"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // A null value deletes the variable, so both readers then report it missing.
  SetEnvironmentVariableW(L"VT_T_SURROGATE", nullptr);
  EXPECT_EQ(platform::env_var_os("VT_T_SURROGATE"), std::nullopt);

  // Paths get the same replacement as environment values.
  EXPECT_EQ(platform::path_to_text(fs::path(L"C:\\a\xDC00.mp4")), "C:\\a" + R + ".mp4");
  EXPECT_EQ(platform::path_to_text(path_from_text("C:\\caf\xC3\xA9")), "C:\\caf\xC3\xA9");
}

TEST(WindowsNames, ProgramEndingsAndPathList) {
  // The two lists differ only by the trailing empty ending in the pipeline list.
  EXPECT_EQ(platform::pipeline_path_endings(),
            (std::vector<std::string>{".exe", ".cmd", ".bat", ""}));
  EXPECT_EQ(platform::status_path_endings(), (std::vector<std::string>{".exe", ".cmd", ".bat"}));
  EXPECT_EQ(platform::executable_name("ffmpeg"), "ffmpeg.exe");
  EXPECT_STREQ(platform::kPdfiumLibraryName, "pdfium.dll");
  EXPECT_EQ(platform::kPathListSeparator, ';');
  // Quotes group an entry holding ";" and are removed, and the empty entry between ";;" is
  // dropped.
  EXPECT_EQ(platform::split_path_list("C:\\a;\"C:\\b;c\";;D:\\caf\xC3\xA9"),
            (std::vector<fs::path>{L"C:\\a", L"C:\\b;c", L"D:\\caf\u00e9"}));
  // npm's PATH: the runtime's node folder first, an entry holding ";" quoted, read back whole.
  const std::vector<fs::path> entries = {L"C:\\rt;1\\node", L"C:\\a", L"D:\\\u041b;\U0001F600"};
  // Only entries holding ";" are quoted; the others are joined as they are.
  EXPECT_EQ(platform::join_path_list(entries),
            "\"C:\\rt;1\\node\";C:\\a;\"D:\\\xD0\x9B;\xF0\x9F\x98\x80\"");
  // Splitting a joined list gives back the same entries.
  EXPECT_EQ(platform::split_path_list(platform::join_path_list(entries)), entries);
}

// Wine keeps the user's folders under its prefix: drive C: is $WINEPREFIX/drive_c.
TEST(WindowsFolders, KnownFoldersLieInWinesPrefix) {
  const auto prefix = platform::env_var("WINEPREFIX");
  ASSERT_TRUE(prefix) << "run under Wine with WINEPREFIX set";
  const auto documents = platform::documents_dir();
  const auto local = platform::local_data_dir();
  const auto home = platform::home_dir();
  ASSERT_TRUE(documents && local && home);
  // Documents lies directly under the home folder.
  EXPECT_EQ(documents->parent_path(), *home);
  EXPECT_EQ(documents->filename(), "Documents");
  EXPECT_EQ(local->filename(), "Local");
  const std::string user = platform::path_to_text(home->filename());
  const fs::path unix_home =
      path_from_text("Z:" + *prefix + "/drive_c/users/" + user);  // Z: is the Unix root
  // A marker written through the Windows path must appear at the Unix path under the prefix,
  // showing both name the same folder.
  for (const fs::path& folder : {*documents, *local}) {
    ASSERT_TRUE(fs::is_directory(folder)) << platform::path_to_text(folder);
    const fs::path marker = folder / "vt-marker.txt";
    std::ofstream(marker) << "x";
    // For Documents, relative() gives "Documents", so the marker is looked for at
    // unix_home/Documents/vt-marker.txt.
    const fs::path seen = unix_home / fs::relative(folder, *home) / "vt-marker.txt";
    EXPECT_TRUE(fs::exists(seen)) << platform::path_to_text(seen);
    fs::remove(marker);
  }
}

TEST(WindowsFiles, WholeFilesFoldersAndStreamsOnWidePaths) {
  TempDir dir;
  // The name holds a character outside the basic plane, which takes two UTF-16 units in the wide
  // path.
  const fs::path folder = dir.path() / L"caf\u00e9 \U0001F600";
  ASSERT_EQ(platform::make_dir(folder), 0);
  // A second make_dir returns the system code rather than 0.
  EXPECT_EQ(platform::make_dir(folder), ERROR_ALREADY_EXISTS);
  for (int code : {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS})
    EXPECT_TRUE(platform::is_already_exists(code)) << code;
  EXPECT_FALSE(platform::is_already_exists(ERROR_PATH_NOT_FOUND));
  const fs::path file = folder / L"\u041b.bin";
  // The length of 3 keeps the embedded NUL, and the read must return all three bytes.
  ASSERT_EQ(platform::write_whole_file(file, std::string("a\0b", 3)), 0);
  std::string back;
  ASSERT_EQ(platform::read_whole_file(file, back), 0);
  EXPECT_EQ(back, std::string("a\0b", 3));
  // A second write replaces the whole content rather than appending.
  ASSERT_EQ(platform::write_whole_file(file, "replaced"), 0);
  ASSERT_EQ(platform::read_whole_file(file, back), 0);
  EXPECT_EQ(back, "replaced");
  // Exactly one entry after two writes: nothing temporary is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  ASSERT_EQ(platform::copy_regular_file(file, folder / L"copy.bin"), 0);
  // Copying a folder fails and must not create the target.
  EXPECT_NE(platform::copy_regular_file(folder, folder / L"x.bin"), 0);
  EXPECT_FALSE(fs::exists(folder / L"x.bin"));
  // A missing path counts as removed, while reading it gives the system's not-found code.
  EXPECT_EQ(platform::remove_if_present(folder / L"none"), 0);
  EXPECT_EQ(platform::read_whole_file(folder / L"none", back), ERROR_FILE_NOT_FOUND);
  std::FILE* in = platform::open_file(folder / L"copy.bin", "rb");
  ASSERT_NE(in, nullptr);
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 4u);
  std::fclose(in);
  EXPECT_EQ(std::string(buffer, 4), "repl");
}

// The temporary file of a record write is ".{name}.{pid}-{n}.tmp". Names left by an earlier
// process with this process's id (ids are reused soon on Windows), more than one write tries, and
// one of a process that no longer runs, do not fail the next write, which removes them with
// those of the folder's other records.
TEST(WindowsFiles, LeftTemporaryFilesOfARecordDoNotFailItsWriteAndAreRemoved) {
  TempDir dir;
  const fs::path record = dir.path() / L"mapping.json";
  std::ofstream(record) << "old";
  const std::string own = std::to_string(GetCurrentProcessId());
  // 150 leftovers named with this process's own id, numbered 0 to 149.
  for (int n = 0; n < 150; ++n) {
    std::ofstream(dir.path() / (".mapping.json." + own + "-" + std::to_string(n) + ".tmp")) << "x";
  }
  std::ofstream(dir.path() / ".mapping.json.4000000000-0.tmp") << "x";  // no such process
  std::ofstream(dir.path() / ".palette.json.4000000000-0.tmp") << "x";  // another record's
  std::ofstream(dir.path() / "palette.json") << "kept";

  ASSERT_EQ(platform::write_whole_file(record, "new"), 0);
  std::string back;
  ASSERT_EQ(platform::read_whole_file(record, back), 0);
  EXPECT_EQ(back, "new");
  // The record written over its leftovers must not be hidden.
  EXPECT_EQ(GetFileAttributesW(record.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(platform::path_to_text(entry.path().filename()));
  }
  std::sort(left.begin(), left.end());
  // Every ".tmp" name is gone, including the other record's, while both records remain.
  EXPECT_EQ(left, (std::vector<std::string>{"mapping.json", "palette.json"}));
}

TEST(WindowsFiles, ALockExcludesASecondHandleUntilReleased) {
  TempDir dir;
  const fs::path path = dir.path() / L"\u041b.lock";
  platform::FileLock first, second;
  ASSERT_EQ(platform::lock_file(path, platform::LockWait::fail_if_held, first), 0);
  // A second handle on the same path is refused with kLockHeldError instead of waiting.
  EXPECT_EQ(platform::lock_file(path, platform::LockWait::fail_if_held, second),
            platform::kLockHeldError);
  first.release();
  // After release, until_free gets the lock without being blocked.
  EXPECT_EQ(platform::lock_file(path, platform::LockWait::until_free, second), 0);
}

// A tree on wide paths is flushed file by file and folder by folder; a file alone too, and a
// missing path is the system's error.
TEST(WindowsFiles, SyncsATreeOnWidePaths) {
  TempDir dir;
  const fs::path top = dir.path() / L"caf\u00e9";
  fs::create_directories(top / L"\u041b/deeper");
  ASSERT_EQ(platform::write_whole_file(top / L"\u041b/deeper/a.bin", "a"), 0);
  ASSERT_EQ(platform::write_whole_file(top / L"b \U0001F600.bin", "b"), 0);
  // A whole tree, a single file and a single folder are each accepted.
  EXPECT_EQ(platform::sync_tree(top), 0);
  EXPECT_EQ(platform::sync_tree(top / L"b \U0001F600.bin"), 0);
  EXPECT_EQ(platform::sync_folder(top / L"\u041b"), 0);
  // A missing path returns the system's not-found code.
  EXPECT_EQ(platform::sync_tree(top / L"none"), ERROR_FILE_NOT_FOUND);
}

TEST(WindowsFiles, APublishedFileReplacesItsTargetWhole) {
  TempDir dir;
  const fs::path target = dir.path() / L"final \u041b.mp4";
  const fs::path finished = dir.path() / L".final \u041b.mp4.1.part.mp4";
  ASSERT_EQ(platform::write_whole_file(target, "earlier"), 0);
  // Nothing to publish: the target stays as it was.
  EXPECT_EQ(platform::publish_file(finished, target), ERROR_FILE_NOT_FOUND);
  std::string back;
  ASSERT_EQ(platform::read_whole_file(target, back), 0);
  EXPECT_EQ(back, "earlier");
  ASSERT_EQ(platform::write_whole_file(finished, "new"), 0);
  ASSERT_EQ(platform::publish_file(finished, target), 0);
  ASSERT_EQ(platform::read_whole_file(target, back), 0);
  EXPECT_EQ(back, "new");
  // The source is gone after publishing, so it was moved onto the target rather than copied.
  EXPECT_FALSE(fs::exists(finished));
}

TEST(WindowsProcess, StandardOutputLinesArriveWhileStandardErrorIsKept) {
  TempDir dir;
  const fs::path script = dir.path() / L"progress.cmd";
  std::ofstream(script)
      << "@echo off\r\necho first\r\necho noise 1>&2\r\necho second\r\nexit /b 3\r\n";
  std::vector<std::string> lines;
  // Each standard output line reaches the callback without its line ending, although cmd ends
  // lines with "\r\n".
  const Status run =
      run_tool_stdout_lines(script, {}, [&](std::string_view line) { lines.emplace_back(line); });
  // A nonzero exit makes the run fail even though lines arrived.
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
  // The failure carries ToolFailure with the exit status text and the kept standard error.
  const auto* failure = run.error().info<ToolFailure>();
  ASSERT_NE(failure, nullptr) << run.error().text();
  EXPECT_EQ(failure->status, "exit code: 3");
  EXPECT_NE(failure->stderr_text.find("noise"), std::string::npos) << failure->stderr_text;
}

// The pipeline's lookup reads each row's Windows column: programs as ".exe" files of the runtime
// folder, joined with their forward slash; a missing one is named with that path.
TEST(WindowsLookup, ResolveToolsTakesTheWindowsRuntimePaths) {
  TempDir dir;
  const fs::path rt = dir.path() / L"rt";
  test::ScopedEnv env;
  test::unset_component_overrides(env);
  env.set("VT_RUNTIME_DIR", platform::path_to_text(rt));
  // PATH names a folder that is never created, so nothing can be found on it.
  env.set("PATH", platform::path_to_text(dir.path() / L"empty"));
  for (const char* rel : {"ffmpeg/ffmpeg.exe", "ffmpeg/ffprobe.exe",
                          "whisper/faster-whisper-xxl.exe", "node/node.exe"}) {
    fs::create_directories((rt / rel).parent_path());
    ASSERT_EQ(platform::write_whole_file(rt / rel, "MZ"), 0) << rel;
  }
  auto tools = resolve_tools();
  ASSERT_TRUE(tools.ok()) << tools.error().text();
  EXPECT_EQ(tools->ffmpeg, rt / "ffmpeg/ffmpeg.exe");
  EXPECT_EQ(tools->ffprobe, rt / "ffmpeg/ffprobe.exe");
  EXPECT_EQ(tools->whisper, rt / "whisper/faster-whisper-xxl.exe");
  EXPECT_EQ(tools->node, rt / "node/node.exe");
  // These folders are expected under the runtime folder even though none was created.
  EXPECT_EQ(tools->pdfium_dir, rt / "pdfium");
  EXPECT_EQ(tools->hyperframes_dir, rt / "hyperframes");

  // With ffprobe removed the lookup fails, and the message names the expected path with a
  // backslash before the row's forward slash.
  fs::remove(rt / "ffmpeg/ffprobe.exe");
  tools = resolve_tools();
  ASSERT_FALSE(tools.ok());
  EXPECT_EQ(tools.error().text(),
            "could not find `ffprobe` \u2014 set FFPROBE, run the first-run setup (expected " +
                platform::path_to_text(rt) +
                "\\ffmpeg/ffprobe.exe), or add it to PATH: `ffprobe` not found on PATH");
}

}  // namespace
}  // namespace vt
