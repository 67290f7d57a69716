/*
 * Runs external programs and reports how they ended. capture starts a Command with standard input
 * from the null device and collects standard output and standard error whole for run_command and
 * run_tool_stderr. run_command_stdout_lines reads standard output in pieces and hands trimmed
 * lines to a callback while a second thread drains standard error. A non-zero exit becomes
 * tool_failure's error with a ToolFailure payload; start, read and wait errors become spawn_error.
 * The run_tool wrappers only build a Command and forward it.
 */
#include <system_error>
#include <thread>

#include "pipeline/core/text.h"
#include "pipeline/tools/run_internal.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace tools_internal {

// Only the stdin mode differs between callers: the null device for captured runs, inherit for
// streamed ones.
platform::ProcessSpec process_spec(const Command& command, platform::StdinMode stdin_mode) {
  platform::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.cwd = command.cwd;
  spec.env_changes = command.env;
  spec.stdin_mode = stdin_mode;
  return spec;
}

// Shared by failures to start, read and wait, so all of them read "failed to spawn {program}".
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
  // Both pipes are read to their end before the wait, so the child is not waited on while its
  // output is unread.
  const int read_rc =
      platform::read_both_to_end(child.stdout_pipe, child.stderr_pipe, captured.out, captured.err);
  child.stdout_pipe.close();
  child.stderr_pipe.close();
  // The wait runs even after a read error; the read error then takes precedence in the result.
  const int wait_rc = child.wait(captured.status);
  if (read_rc) return spawn_error(command.program, read_rc);
  if (wait_rc) return spawn_error(command.program, wait_rc);
  return captured;
}

// "{program} {args:?} failed ({status}):\n{stderr}", carrying the same facts as a ToolFailure.
Error tool_failure(const Command& command, const platform::ExitStatus& status,
                   std::string_view err_bytes) {
  // The ToolFailure repeats the text's facts so callers can inspect status and standard error
  // without parsing the message.
  ToolFailure failure;
  failure.program = command.program;
  failure.args = command.args;
  failure.status = platform::exit_status_text(status);
  failure.stderr_text = platform::utf8_lossy(err_bytes);
  std::string text = platform::path_to_text(command.program) + " " + debug_list(command.args) +
                     " failed (" + failure.status + "):\n" + failure.stderr_text;
  return Error(std::move(text), std::move(failure));
}

// Reads a pipe to its end; 0 or the OS error code.
int read_to_end(platform::PipeReader& pipe, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const long n = pipe.read(buffer, sizeof buffer);
    // A negative count carries the negated OS error code; zero is end of stream.
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) return 0;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

Command hidden_command(const fs::path& program) {
  Command command;
  command.program = program;
  return command;
}

Result<std::string> run_command(const Command& command) {
  VT_ASSIGN_OR_RETURN(Captured captured, capture(command));
  // On success standard error is dropped and only decoded standard output is returned.
  if (platform::exit_success(captured.status)) return platform::utf8_lossy(captured.out);
  return tool_failure(command, captured.status, captured.err);
}

Status run_command_stdout_lines(const Command& command, const LineCallback& on_line) {
  platform::ChildProcess child;
  const platform::ProcessSpec spec =
      tools_internal::process_spec(command, platform::StdinMode::null_device);
  if (int rc = platform::spawn_process(spec, child)) return spawn_error(command.program, rc);

  // Standard error is collected whole on a thread of its own while standard output is read
  // here, so that neither pipe can fill up and stall the program.
  std::string err;
  int err_rc = 0;
  // A jthread joins when destroyed, so the reader is still waited for if on_line throws.
  std::jthread err_reader;
  std::optional<Error> thread_error;
  try {
    err_reader = std::jthread([&] { err_rc = read_to_end(child.stderr_pipe, err); });
  } catch (const std::system_error& e) {
    // Without a reader, standard error is closed so the child fails to write to it rather than
    // stalling on a full pipe.
    child.stderr_pipe.close();
    thread_error = Error(e.what()).context(tools_internal::kThreadError);
  }

  tools_internal::LineSplitter splitter;
  const auto deliver = [&](std::string line) {
    // A null callback drops the lines.
    if (on_line) on_line(line);
  };
  char buffer[4096];
  int out_rc = 0;
  for (;;) {
    const long n = child.stdout_pipe.read(buffer, sizeof buffer);
    // A read error is kept and ends the loop like end of stream, so the cleanup below still runs.
    if (n < 0) out_rc = static_cast<int>(-n);
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer, static_cast<size_t>(n)), deliver);
  }
  // The final unterminated piece is delivered only when it is not empty after trimming, unlike the
  // streaming runner.
  if (std::optional<std::string> last = splitter.finish(); last && !last->empty()) deliver(*last);
  // Closing standard output before the join lets a child still writing there fail instead of
  // stalling, so it can exit and end the standard error reader.
  child.stdout_pipe.close();
  if (err_reader.joinable()) err_reader.join();
  child.stderr_pipe.close();

  platform::ExitStatus status;
  const int wait_rc = child.wait(status);
  // After the wait, errors are reported in a fixed order: thread start, output read, error read,
  // wait, then the exit status.
  if (thread_error) return *thread_error;
  if (out_rc) return spawn_error(command.program, out_rc);
  if (err_rc) return spawn_error(command.program, err_rc);
  if (wait_rc) return spawn_error(command.program, wait_rc);
  if (platform::exit_success(status)) return {};
  return tool_failure(command, status, err);
}

Result<std::string> run_tool(const fs::path& program, const std::vector<std::string>& args,
                             const std::optional<fs::path>& cwd) {
  // env stays empty, so the environment is passed on unchanged.
  Command command = hidden_command(program);
  command.args = args;
  command.cwd = cwd;
  return run_command(command);
}

Status run_tool_stdout_lines(const fs::path& program, const std::vector<std::string>& args,
                             const LineCallback& on_line) {
  Command command = hidden_command(program);
  command.args = args;
  return run_command_stdout_lines(command, on_line);
}

Result<std::string> run_tool_stderr(const fs::path& program, const std::vector<std::string>& args) {
  Command command = hidden_command(program);
  command.args = args;
  VT_ASSIGN_OR_RETURN(Captured captured, capture(command));
  // The exit status is ignored; only a failure to start, read or wait is an error.
  return platform::utf8_lossy(captured.err);
}

}  // namespace vt
