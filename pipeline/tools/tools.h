// Locating the external programs and running them without a console window.
#pragma once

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

namespace vt {

struct Tools {
  std::filesystem::path ffmpeg;
  std::filesystem::path ffprobe;
  std::filesystem::path whisper;
  std::filesystem::path node;
  std::filesystem::path hyperframes_dir;
  std::filesystem::path pdfium_dir;
};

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

std::filesystem::path runtime_dir();

Result<std::filesystem::path> resolve_tool(const char* env_name, std::string_view runtime_rel,
                                           std::string_view bare_name);
Result<Tools> resolve_tools();

Command hidden_command(const std::filesystem::path& program);

// Captured run of a Command: standard output on exit code 0, else the failure text.
Result<std::string> run_command(const Command& command);

Result<std::string> run_tool(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& cwd = std::nullopt);
Result<std::string> run_tool_stderr(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);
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

Result<double> probe_duration(const std::filesystem::path& ffprobe,
                              const std::filesystem::path& media);
Result<std::pair<uint32_t, uint32_t>> probe_dimensions(const std::filesystem::path& ffprobe,
                                                       const std::filesystem::path& media);

}  // namespace vt
