// Locating the external programs and running them without a console window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/core/error.h"
#include "platform/runtime_layout.h"

namespace vt {

struct Tools {
  std::filesystem::path ffmpeg;
  std::filesystem::path ffprobe;
  std::filesystem::path whisper;
  std::filesystem::path node;
  std::filesystem::path hyperframes_dir;
  std::filesystem::path pdfium_dir;
};

// What a field of Tools is taken from in its component's row.
enum class ToolPart {
  program,    // override_var, marker, program
  companion,  // companion_override_var, companion_path, companion_program
  folder,     // override_var, else the row's folder in the runtime folder; not tested
};

struct ToolField {
  std::filesystem::path Tools::*member;
  platform::RuntimeComponent component;
  ToolPart part;
};

// Where resolve_tools takes each field of Tools from, in the order it looks them up: the programs
// in table order, each companion after its program, then the folders in table order.
inline constexpr auto kToolFields = std::to_array<ToolField>({
    {&Tools::ffmpeg, platform::RuntimeComponent::ffmpeg, ToolPart::program},
    {&Tools::ffprobe, platform::RuntimeComponent::ffmpeg, ToolPart::companion},
    {&Tools::whisper, platform::RuntimeComponent::whisper, ToolPart::program},
    {&Tools::node, platform::RuntimeComponent::node, ToolPart::program},
    {&Tools::pdfium_dir, platform::RuntimeComponent::pdfium, ToolPart::folder},
    {&Tools::hyperframes_dir, platform::RuntimeComponent::hyperframes, ToolPart::folder},
});

// One output line of a streamed program; called on the runner's calling thread.
using LineCallback = std::function<void(std::string_view line)>;

struct StreamedRun {
  bool success = false;  // exit code 0
  std::string tail;      // last 40 lines joined by "\n"
};

// A program to start hidden: its path, arguments (one argv entry each), working folder and
// environment changes (a value of none removes the variable). The environment is otherwise
// inherited.
struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// VT_RUNTIME_DIR when set and valid Unicode (also when empty), else the folder Vantorel/runtime
// in the local application-data folder (of "." when that is unknown). Computed on every call.
std::filesystem::path runtime_dir();

// One program: its variable (must name something that exists: "{var} is set but does not
// exist: {value}"), else runtime_dir() / runtime_rel when it exists, else the first regular
// file on PATH; otherwise "could not find `{bare}` — set {var}, run the first-run setup
// (expected {runtime path}), or add it to PATH" over "`{bare}` not found on PATH".
Result<std::filesystem::path> resolve_tool(const char* env_name, std::string_view runtime_rel,
                                           std::string_view bare_name);
// The first regular file named `bare_name` plus one of `endings` (in their order) in a folder of
// PATH, the folders in their order.
std::optional<std::filesystem::path> find_on_path(std::string_view bare_name,
                                                  const std::vector<std::string>& endings);
// Each field of kToolFields in its order, from its row: a program or companion by resolve_tool
// (ffmpeg, ffprobe, whisper, node; the first failure ends it), a folder from its variable or the
// runtime folder, untested.
Result<Tools> resolve_tools();

// What a run that ended with a non-zero exit code carries beside its text.
struct ToolFailure : ErrorInfo<ToolFailure> {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::string status;       // platform::exit_status_text: "exit code: 1"
  std::string stderr_text;  // standard error, invalid UTF-8 replaced
};

// A Command for the program with nothing else set.
Command hidden_command(const std::filesystem::path& program);

// Captured run of a Command with standard input from the null device: standard output on exit
// code 0; otherwise "{program} {args:?} failed ({status}):\n{stderr}", carrying a ToolFailure.
// A program that cannot be
// started or whose output cannot be read: "failed to spawn {program}" over the OS error.
Result<std::string> run_command(const Command& command);
// Captured run of a Command whose standard output is delivered line by line as it arrives
// instead of being kept, as run_tool_stdout_lines.
Status run_command_stdout_lines(const Command& command, const LineCallback& on_line);
// Streamed run of a Command, as run_tool_streaming.
Result<StreamedRun> run_command_streaming(const Command& command, const LineCallback& on_line);

// run_command of the program with these arguments and working folder.
Result<std::string> run_tool(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& cwd = std::nullopt);
// As run_tool, but each trimmed, non-empty line of standard output (split at CR or LF) goes to
// on_line on the calling thread as it arrives, and nothing of it is kept. Standard error is
// captured whole: a failure has run_tool's text and ToolFailure.
Status run_tool_stdout_lines(const std::filesystem::path& program,
                             const std::vector<std::string>& args, const LineCallback& on_line);
// The program's standard error whatever its exit code; fails only to start it.
Result<std::string> run_tool_stderr(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);
// Runs the program with standard input inherited and delivers each trimmed, non-empty output
// line of both streams (split at CR or LF) to on_line on the calling thread as it arrives; a
// last piece without a line end is delivered even when empty. Returns the exit verdict and the
// last 40 lines; a non-zero exit code is not an error here.
Result<StreamedRun> run_tool_streaming(const std::filesystem::path& program,
                                       const std::vector<std::string>& args,
                                       const std::optional<std::filesystem::path>& cwd,
                                       const LineCallback& on_line);

// A decimal floating-point text: optional sign, digits with an optional point and exponent, or
// "inf", "infinity", "nan" in any case. Errors: "cannot parse float from empty string",
// "invalid float literal".
Result<double> parse_float(std::string_view text);
// An unsigned 32-bit decimal: digits only, an optional leading "+", at most 4294967295.
std::optional<uint32_t> parse_u32(std::string_view text);

// ffprobe's format duration in seconds; unparsable output: "could not parse duration from
// ffprobe output: {output:?}" over the number parser's message.
Result<double> probe_duration(const std::filesystem::path& ffprobe,
                              const std::filesystem::path& media);
// Width and height of the first video stream; unparsable output: "could not parse dimensions
// from ffprobe output: {output:?}".
Result<std::pair<uint32_t, uint32_t>> probe_dimensions(const std::filesystem::path& ffprobe,
                                                       const std::filesystem::path& media);

}  // namespace vt
