#include "pipeline/core/text.h"
#include "pipeline/tools/run_internal.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace tools_internal {

platform::ProcessSpec process_spec(const Command& command, platform::StdinMode stdin_mode) {
  platform::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.cwd = command.cwd;
  spec.env_changes = command.env;
  spec.stdin_mode = stdin_mode;
  return spec;
}

Error spawn_error(const fs::path& program, int os_code) {
  return os_error(os_code).context("failed to spawn " + platform::path_to_text(program));
}

}  // namespace tools_internal

namespace {

using tools_internal::spawn_error;

struct Captured {
  platform::ExitStatus status;
  std::string out;
  std::string err;
};

// Starts the command with standard input from the null device and collects both streams whole.
Result<Captured> capture(const Command& command) {
  platform::ChildProcess child;
  const platform::ProcessSpec spec =
      tools_internal::process_spec(command, platform::StdinMode::null_device);
  if (int rc = platform::spawn_process(spec, child)) return spawn_error(command.program, rc);

  Captured captured;
  const int read_rc =
      platform::read_both_to_end(child.stdout_pipe, child.stderr_pipe, captured.out, captured.err);
  child.stdout_pipe.close();
  child.stderr_pipe.close();
  const int wait_rc = child.wait(captured.status);
  if (read_rc) return spawn_error(command.program, read_rc);
  if (wait_rc) return spawn_error(command.program, wait_rc);
  return captured;
}

}  // namespace

Command hidden_command(const fs::path& program) {
  Command command;
  command.program = program;
  return command;
}

Result<std::string> run_command(const Command& command) {
  VT_ASSIGN_OR_RETURN(Captured captured, capture(command));
  if (platform::exit_success(captured.status)) return platform::utf8_lossy(captured.out);
  ToolFailure failure;
  failure.program = command.program;
  failure.args = command.args;
  failure.status = platform::exit_status_text(captured.status);
  failure.stderr_text = platform::utf8_lossy(captured.err);
  std::string text = platform::path_to_text(command.program) + " " + debug_list(command.args) +
                     " failed (" + failure.status + "):\n" + failure.stderr_text;
  return Error(std::move(text), std::move(failure));
}

Result<std::string> run_tool(const fs::path& program, const std::vector<std::string>& args,
                             const std::optional<fs::path>& cwd) {
  Command command = hidden_command(program);
  command.args = args;
  command.cwd = cwd;
  return run_command(command);
}

Result<std::string> run_tool_stderr(const fs::path& program, const std::vector<std::string>& args) {
  Command command = hidden_command(program);
  command.args = args;
  VT_ASSIGN_OR_RETURN(Captured captured, capture(command));
  return platform::utf8_lossy(captured.err);
}

}  // namespace vt
