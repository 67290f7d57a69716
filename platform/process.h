// Starting a program hidden, with its output streams connected to pipes, and reaping it. No
// program outlives this process: when it ends, however it ends, every program it started ends
// too, with whatever those started in turn.
//
// Linux: clone and exec with one argv entry per argument; no terminal is involved, so "hidden"
// needs nothing further. Each program runs in a process group of its own, dies with the thread
// that started it, and its group is killed by a watchdog process when this process is gone
// (platform/program_guard_posix.h). Windows: CreateProcessW with CREATE_NO_WINDOW
// (kCreateNoWindow) and a command line quoted by windows_command_line; every program is put
// into one job object that ends its processes when this process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::platform {

// Windows process-creation flag that keeps a console program from opening a window.
inline constexpr uint32_t kCreateNoWindow = 0x08000000;

enum class StdinMode { null_device, inherit };

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Working folder of the program; none keeps the current folder.
  std::optional<std::filesystem::path> cwd;
  // Applied in order over the inherited environment; a value of none removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
  StdinMode stdin_mode = StdinMode::null_device;
};

// Whether a text of the start holds a NUL byte: the OS takes each as a C string, which would
// end there.
bool holds_nul_byte(const ProcessSpec& process);

// How a program ended.
struct ExitStatus {
  bool exited = true;  // false: ended by a signal
  int code = 0;        // exit code when exited
  int signal = 0;      // signal number otherwise
  bool core_dumped = false;
};

inline bool exit_success(const ExitStatus& status) {
  return status.exited && status.code == 0;
}
// "exit code: 1"; a program killed by a signal: "signal: 9 (SIGKILL)", with " (core dumped)"
// when it left a core.
std::string exit_status_text(const ExitStatus& status);
// The Windows form of an exit code: decimal, or from 0x80000000 on hexadecimal with lower-case
// digits ("exit code: 0xc0000005").
std::string windows_exit_code_text(uint32_t code);

// The read end of a pipe from a child; closed on destruction.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(int fd) : fd_(fd) {}
  PipeReader(PipeReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() { close(); }

  // Up to `size` bytes: the count read, 0 at the end of the stream, or -(OS error code).
  long read(char* buffer, size_t size);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int native() const { return fd_; }

 private:
  int fd_ = -1;
};

// A started program with its standard output and standard error pipes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Does not wait: a program still running keeps running until it ends or this process ends
  // (Windows: its handle is closed).
  ~ChildProcess();

  PipeReader stdout_pipe;
  PipeReader stderr_pipe;

  // Waits for the program to end; 0 or the OS error code. What the program left running (in
  // its process group on Linux) is killed once it has ended.
  int wait(ExitStatus& status);
  // The process id on Linux, the process handle on Windows; -1 once reaped.
  std::intptr_t id() const { return pid_; }

 private:
  friend int spawn_process(const ProcessSpec& spec, ChildProcess& child);
  std::intptr_t pid_ = -1;
};

// Starts the program; 0 or the OS error code (also when the program cannot be executed, for
// example because nothing exists at its path or the working folder is missing). A NUL byte in
// the program path, an argument, the working folder or an environment change starts nothing and
// gives kNulByteError.
int spawn_process(const ProcessSpec& spec, ChildProcess& child);

// Ends every program started by spawn_process that is still running, with what each started in
// turn (SIGKILL to each process group on Linux; the job object's processes are terminated on
// Windows, exit code 1). Their runners then see them ended as by a kill. For a clean quit while
// programs run; the process ending by any other path has the same effect on its own.
void end_started_programs();

// Reads both pipes to their ends at the same time (so neither can fill up and stall the program)
// and closes them; 0 or the OS error code of a failed read.
int read_both_to_end(PipeReader& out, PipeReader& err, std::string& out_bytes,
                     std::string& err_bytes);

// Windows command line for CreateProcess, by the rules that the C runtime's argument parser
// undoes: the program always in double quotes, an argument only when empty or holding a blank or
// tab; a double quote inside is escaped with a backslash, and backslashes are doubled only
// before a double quote (also the closing one).
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// The command line that runs a batch program (".cmd", ".bat") through cmd.exe, which reads it by
// its own rules: `cmd.exe /e:ON /v:OFF /d /c ""script" args…"`. An argument is quoted when empty
// or holding anything but letters, digits and #$*+-./:?@\_; a double quote is doubled, "%" is
// kept from expanding, and backslashes before a double quote are doubled. None when the script
// path holds a double quote or ends with a backslash, or an argument holds a line break, which
// cmd.exe would cut the line at.
std::optional<std::string> windows_batch_command_line(std::string_view script,
                                                      const std::vector<std::string>& args);
// Whether a program path names a batch program (ending ".cmd" or ".bat", in any case).
bool is_windows_batch_program(std::string_view program);
}  // namespace vt::platform
