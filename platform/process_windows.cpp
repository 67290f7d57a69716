/*
 * Starts a program on Windows with its standard output and error on pipes, its standard input from
 * NUL or a copy of ours, and an optionally changed environment, then waits for it and collects its
 * output. spawn_process builds the command line (through cmd.exe for batch programs) and creates
 * the child suspended, under a process-wide lock that keeps the child's pipe ends inheritable only
 * during that one call. It then passes the child to program_guard::admit. The process handle lives
 * in ChildProcess::pid_ and is closed by wait, the destructor or move assignment. The read ends
 * become C runtime descriptors inside PipeReader, which read_both_to_end drains in parallel.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/program_guard_windows.h"
#include "platform/wide_windows.h"

namespace vt::platform {
namespace {

// Handles are made inheritable only while one CreateProcessW runs, so a child started at the
// same time on another thread never holds another child's pipe open.
std::mutex& spawn_lock() {
  // A function-local static exists on first use, whatever order static objects are initialized in.
  static std::mutex lock;
  return lock;
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { close(); }
  void close() {
    // Both null and INVALID_HANDLE_VALUE count as empty, since CreateFileW reports failure with
    // the latter.
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
  HANDLE release() { return std::exchange(h, nullptr); }
};

int last_error() {
  return static_cast<int>(GetLastError());
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  // The last argument TRUE ignores case, so "Path" and "PATH" match by ordinal rules rather than
  // locale rules.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The inherited environment with the changes applied, as a CreateProcessW block. Names are
// compared without case, as Windows does.
std::wstring environment_block(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated strings ended by an empty one; each step skips one
    // entry and its terminator.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring wide_name = to_wide(name);
    std::erase_if(entries, [&](const std::wstring& entry) {
      // "=C:=C:\dir" entries keep the per-drive folders; their name starts after the first "=".
      const size_t eq = entry.find(L'=', 1);
      // For "Path=x", eq is 4 and the name is "Path"; for "=C:=C:\dir", it is "=C:", which no
      // ordinary name matches.
      return eq != std::wstring::npos &&
             same_name(std::wstring_view(entry).substr(0, eq), wide_name);
    });
    // Every entry with that name is removed first, so duplicates disappear; a null value only
    // deletes.
    if (value) entries.push_back(wide_name + L"=" + to_wide(*value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

std::wstring system_cmd() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // On failure, or when the path would not fit, the bare name is used instead.
  if (n == 0 || n >= MAX_PATH) return L"cmd.exe";
  return std::wstring(folder, n) + L"\\cmd.exe";
}

int wide_pipe(Handle& read_end, Handle& write_end) {
  // Null security attributes leave both ends non-inheritable until the locked section below.
  if (!CreatePipe(&read_end.h, &write_end.h, nullptr, 0)) return last_error();
  return 0;
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  // Windows reports only an exit code, with no separate signal.
  return windows_exit_code_text(static_cast<uint32_t>(status.code));
}

long PipeReader::read(char* buffer, size_t size) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  DWORD n = 0;
  if (ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr)) return static_cast<long>(n);
  const DWORD code = GetLastError();
  // The child closed its end: the end of the stream.
  if (code == ERROR_BROKEN_PIPE) return 0;
  // Errors are negated so that callers can tell them apart from a byte count, as with -errno in
  // the POSIX version.
  return -static_cast<long>(code);
}

void PipeReader::close() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
  // pid_ holds the process HANDLE itself, not an id; -1 means there is none.
  if (pid_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pid_));
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  stdout_pipe = std::move(other.stdout_pipe);
  stderr_pipe = std::move(other.stderr_pipe);
  if (pid_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pid_));
  pid_ = std::exchange(other.pid_, -1);
  return *this;
}

int ChildProcess::wait(ExitStatus& status) {
  if (pid_ == -1) return ERROR_INVALID_HANDLE;
  const HANDLE process = reinterpret_cast<HANDLE>(pid_);
  // On failure, pid_ stays set, so the handle is still owned and closed later.
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return last_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return last_error();
  CloseHandle(process);
  pid_ = -1;
  status = ExitStatus{};
  // The 32-bit code is stored as int; exit_status_text casts it back to uint32_t, so a value such
  // as 0xC0000005 round-trips.
  status.code = static_cast<int>(code);
  return 0;
}

int spawn_process(const ProcessSpec& spec, ChildProcess& child) {
  if (holds_nul_byte(spec)) return kNulByteError;
  Handle out_read, out_write, err_read, err_write, input;
  if (int rc = wide_pipe(out_read, out_write)) return rc;
  if (int rc = wide_pipe(err_read, err_write)) return rc;
  if (spec.stdin_mode == StdinMode::null_device) {
    input.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (input.h == INVALID_HANDLE_VALUE) return last_error();
  } else {
    const HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
    // The child receives a duplicate, so the close after CreateProcessW never closes our own
    // standard input; without one, the child gets none.
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &input.h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      input.h = nullptr;
    }
  }

  // A relative program path names a file seen from our own current folder, also when the
  // program is to run in another folder.
  std::filesystem::path program = spec.program;
  if (spec.cwd && program.is_relative()) {
    std::error_code ec;
    program = std::filesystem::absolute(program, ec);
    if (ec) return ec.value();
  }
  const std::string program_text = path_to_text(program);
  std::wstring application;
  std::wstring line;
  // The command line from windows_batch_command_line runs under cmd.exe from the system folder; an
  // empty result is refused.
  if (is_windows_batch_program(program_text)) {
    const std::optional<std::string> batch = windows_batch_command_line(program_text, spec.args);
    if (!batch) return ERROR_BAD_ARGUMENTS;
    application = system_cmd();
    line = to_wide(*batch);
  } else {
    application = program.native();
    line = to_wide(windows_command_line(program_text, spec.args));
  }
  std::wstring environment;
  // An empty string passes null below, so the child inherits our environment unchanged.
  if (!spec.env_changes.empty()) environment = environment_block(spec.env_changes);
  std::wstring cwd;
  if (spec.cwd) cwd = spec.cwd->native();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err_write.h;
  PROCESS_INFORMATION info{};
  // Created suspended: it runs only once it is in the job that ends it with this process.
  const DWORD flags = kCreateNoWindow | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  program_guard::Start start;
  if (int rc = start.ready()) return rc;
  {
    std::lock_guard<std::mutex> hold(spawn_lock());
    for (HANDLE h : {input.h, out_write.h, err_write.h}) {
      if (h != nullptr) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    const BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        flags, environment.empty() ? nullptr : environment.data(),
                                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
    const int code = started ? 0 : last_error();
    // The parent's copies of the child's ends go now, before another spawn can inherit them.
    input.close();
    out_write.close();
    err_write.close();
    if (!started) return code;
  }
  const int admitted = program_guard::admit(start, info.hProcess, info.hThread);
  // The thread handle is not kept; if admission fails, only our process handle is closed here.
  CloseHandle(info.hThread);
  if (admitted != 0) {
    CloseHandle(info.hProcess);
    return admitted;
  }

  // On success, _open_osfhandle owns the handle, so Handle must release it; on failure, Handle
  // still closes it.
  const int out_fd = _open_osfhandle(reinterpret_cast<intptr_t>(out_read.h), _O_RDONLY);
  if (out_fd < 0) {
    CloseHandle(info.hProcess);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  out_read.release();
  const int err_fd = _open_osfhandle(reinterpret_cast<intptr_t>(err_read.h), _O_RDONLY);
  if (err_fd < 0) {
    // out_fd already owns the stdout read handle, so _close releases it too.
    _close(out_fd);
    CloseHandle(info.hProcess);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  err_read.release();

  child = ChildProcess();
  child.pid_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  child.stdout_pipe = PipeReader(out_fd);
  child.stderr_pipe = PipeReader(err_fd);
  return 0;
}

int read_both_to_end(PipeReader& out, PipeReader& err, std::string& out_bytes,
                     std::string& err_bytes) {
  // Anonymous pipes have no readiness call: standard error is drained on a thread of its own.
  const auto drain = [](PipeReader& pipe, std::string& sink) {
    char buffer[65536];
    for (;;) {
      const long n = pipe.read(buffer, sizeof buffer);
      // An error returns without closing the pipe; ERROR_BROKEN_PIPE reads as 0 and ends the loop
      // normally.
      if (n < 0) return static_cast<int>(-n);
      if (n == 0) break;
      sink.append(buffer, static_cast<size_t>(n));
    }
    pipe.close();
    return 0;
  };
  int err_rc = 0;
  // Reading one pipe to its end while the child blocks writing to the other, full pipe would never
  // finish; join waits for standard error to end even if standard output failed.
  std::thread err_reader([&] { err_rc = drain(err, err_bytes); });
  const int out_rc = drain(out, out_bytes);
  err_reader.join();
  // The standard output error, when there is one, wins over the standard error one.
  return out_rc != 0 ? out_rc : err_rc;
}

}  // namespace vt::platform
