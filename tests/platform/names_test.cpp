/*
 * Pins the naming rules for this platform: executable and library names, and where each runtime
 * component's files sit. It also pins the text given for exit statuses. Windows command lines are
 * built for ordinary programs and for batch scripts run through cmd.exe, and these builders are
 * called here on a Linux host, so they are tested as plain string functions. The Windows cases pin
 * exact quoting, where a one-character change alters how the child splits its arguments.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/runtime_layout.h"

namespace vt::platform {
namespace {

TEST(Names, LinuxProgramAndLibraryNames) {
  // Each ending list holds only the empty string, and executable_name returns the name unchanged,
  // so nothing is appended on this platform.
  EXPECT_EQ(pipeline_path_endings(), std::vector<std::string>{""});
  EXPECT_EQ(status_path_endings(), std::vector<std::string>{""});
  EXPECT_EQ(executable_name("ffmpeg"), "ffmpeg");
  EXPECT_STREQ(kPdfiumLibraryName, "libpdfium.so");
  // this_os picks this platform's text out of a component row's per-platform entries.
  EXPECT_STREQ(this_os(runtime_component(RuntimeComponent::ffmpeg).marker), "ffmpeg/ffmpeg");
  EXPECT_STREQ(this_os(runtime_component(RuntimeComponent::ffmpeg).companion_path),
               "ffmpeg/ffprobe");
  EXPECT_STREQ(this_os(runtime_component(RuntimeComponent::whisper).marker),
               "whisper/faster-whisper-xxl");
  EXPECT_STREQ(this_os(runtime_component(RuntimeComponent::node).marker), "node/bin/node");
}

// Row i must describe enum value i, so indexing the table by an enum's numeric value finds its own
// row; a row added out of place fails here.
TEST(RuntimeComponents, RowsAreInEnumOrder) {
  for (size_t i = 0; i < kRuntimeComponents.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(kRuntimeComponents[i].component), i);
  }
}

// The fields are, in order: exited normally, exit code, signal number, core dumped. A signal
// prints its number, then its name in parentheses, then "(core dumped)" when set.
TEST(ExitStatusText, ExitCodesAndSignals) {
  EXPECT_EQ(exit_status_text({true, 0, 0, false}), "exit code: 0");
  EXPECT_EQ(exit_status_text({true, 1, 0, false}), "exit code: 1");
  EXPECT_EQ(exit_status_text({true, 255, 0, false}), "exit code: 255");
  EXPECT_EQ(exit_status_text({false, 0, 9, false}), "signal: 9 (SIGKILL)");
  EXPECT_EQ(exit_status_text({false, 0, 11, true}), "signal: 11 (SIGSEGV) (core dumped)");
}

// Codes up to 0x7FFFFFFF print in decimal; once the high bit is set they print as lowercase
// hexadecimal with 0x, so 0xC0000005 becomes 0xc0000005.
TEST(ExitStatusText, WindowsCodesFromTheHighBitAreHexadecimal) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "exit code: 0"},
      {1, "exit code: 1"},
      {0x7FFFFFFF, "exit code: 2147483647"},
      {0x80000000, "exit code: 0x80000000"},
      {0xC0000005, "exit code: 0xc0000005"},
      {0xFFFFFFFF, "exit code: 0xffffffff"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(windows_exit_code_text(code), text);
}

// The program is always quoted. An argument is quoted only when empty or when it holds a space or
// tab. Backslashes directly before a quote, or before the closing quote, are doubled, and the
// quote becomes \". For example, a, two backslashes, a quote and b becomes a, five backslashes, a
// quote and b, left unquoted.
TEST(WindowsCommandLine, QuotesByTheCRuntimeRules) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{}, R"("C:\rt\ffmpeg.exe")"},
      {{"-i", "a.mp4"}, R"("C:\rt\ffmpeg.exe" -i a.mp4)"},
      {{""}, R"("C:\rt\ffmpeg.exe" "")"},
      {{"C:\\My Videos\\a.mp4"}, R"("C:\rt\ffmpeg.exe" "C:\My Videos\a.mp4")"},
      {{"say \"hi\""}, R"("C:\rt\ffmpeg.exe" "say \"hi\"")"},
      {{"a\"b"}, R"("C:\rt\ffmpeg.exe" a\"b)"},
      {{"C:\\dir with space\\"}, R"("C:\rt\ffmpeg.exe" "C:\dir with space\\")"},
      {{"a\\\\\"b"}, R"("C:\rt\ffmpeg.exe" a\\\\\"b)"},
      {{"tab\there"}, "\"C:\\rt\\ffmpeg.exe\" \"tab\there\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_command_line("C:\\rt\\ffmpeg.exe", c.args), c.expected) << c.expected;
  }
  // This must equal the process-creation flag value that Windows defines for starting without a
  // console window.
  EXPECT_EQ(kCreateNoWindow, 0x08000000u);
}

// Inside the cmd line, arguments are quoted when they hold a space, quote, '=', '%' or one of & |
// ^. Inside quotes, a quote is doubled, and a trailing backslash is doubled before the closing
// quote. Otherwise, as with C:\dir\, the text stays bare.
TEST(WindowsCommandLine, BatchProgramsGoThroughCmdWithItsOwnQuoting) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  // /d skips AutoRun commands, /v:OFF keeps '!' literal, and /e:ON enables command extensions. The
  // text after /c opens with an extra quote that the loop's appended quote closes, wrapping the
  // whole command.
  const std::string head = R"(cmd.exe /e:ON /v:OFF /d /c ""C:\rt\npm.cmd")";
  const Case cases[] = {
      {{}, R"()"},
      {{"install", "--prefix=C:/rt/hf"}, R"( install "--prefix=C:/rt/hf")"},
      {{""}, R"( "")"},
      {{"a b"}, R"( "a b")"},
      {{"say \"hi\""}, R"( "say ""hi""")"},
      {{"C:\\dir\\"}, R"( C:\dir\)"},
      {{"C:\\my dir\\"}, R"( "C:\my dir\\")"},
      {{"a\\\"b"}, R"( "a\\""b")"},
      {{"100%"}, R"( "100%%cd:~,%")"},
      {{"a&b|c^d"}, R"( "a&b|c^d")"},
      {{"caf\xC3\xA9"}, " caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_batch_command_line("C:\\rt\\npm.cmd", c.args), head + c.expected + "\"")
        << c.expected;
  }
  // cmd.exe would cut the line at a line break; a quote or trailing backslash cannot be in a
  // script's file name.
  EXPECT_EQ(windows_batch_command_line("C:\\rt\\npm.cmd", {"a\nb"}), std::nullopt);
  EXPECT_EQ(windows_batch_command_line("C:\\rt\\npm.cmd", {"a\rb"}), std::nullopt);
  EXPECT_EQ(windows_batch_command_line("C:\\rt\\n\"pm.cmd", {}), std::nullopt);
  EXPECT_EQ(windows_batch_command_line("C:\\rt\\", {}), std::nullopt);
}

// A batch script is known by a final .bat or .cmd ending in any letter case. npm.cmd.exe is not
// one, a bare ".bat" is, and an empty name is not.
TEST(WindowsCommandLine, BatchProgramsAreKnownByTheirEnding) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\rt\\npm.cmd", true}, {"run.BAT", true}, {"x.Cmd", true},
      {"node.exe", false},       {"cmd", false},    {".bat", true},
      {"npm.cmd.exe", false},    {"", false},
  };
  for (const auto& [program, batch] : cases) {
    EXPECT_EQ(is_windows_batch_program(program), batch) << program;
  }
}

}  // namespace
}  // namespace vt::platform
