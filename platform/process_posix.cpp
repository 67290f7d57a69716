#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/program_guard_posix.h"

extern char** environ;

namespace vt::platform {
namespace {

constexpr const char* kNullDevice = "/dev/null";
// The child runs a few system calls on this stack before it executes the program.
constexpr size_t kChildStack = 128 * 1024;
// Exit code of a child that could not execute its program (the parent reads the reason).
constexpr int kCannotExecute = 127;

// A descriptor that closes when it goes out of scope unless released.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A descriptor numbered above the standard streams (the original is closed), so that moving
// the child's descriptors onto 0, 1 and 2 can never overwrite one of them.
int above_stdio(Fd& fd) {
  if (fd.fd > STDERR_FILENO) return 0;
  const int moved = ::fcntl(fd.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return errno;
  ::close(fd.fd);
  fd.fd = moved;
  return 0;
}

struct PipePair {
  Fd read_end;
  Fd write_end;
  int open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return above_stdio(write_end);
  }
};

// The inherited environment with the changes applied, as "NAME=value" texts.
std::vector<std::string> build_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

ExitStatus decode_wait_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.exited = false;
    status.signal = WTERMSIG(raw);
    status.core_dumped = WCOREDUMP(raw);
  }
  return status;
}

// Everything the child needs, prepared by the parent: between clone and exec the child shares
// the parent's memory and may only make async-signal-safe calls.
struct ChildSetup {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int stdin_fd = -1;  // -1: inherited
  int stdout_fd = -1;
  int stderr_fd = -1;
  const char* cwd = nullptr;  // null: the parent's folder
  int guard_socket = -1;
  pid_t parent = -1;
  volatile int error = 0;  // why the child could not execute the program
};

[[noreturn]] void child_failed(ChildSetup& setup, int error) {
  setup.error = error;
  ::_exit(kCannotExecute);
}

// The child, on its own stack in the parent's memory (the parent waits until it has executed
// the program or ended). Signals are blocked on entry.
__attribute__((no_sanitize("address", "undefined"))) int child_main(void* arg) {
  ChildSetup& setup = *static_cast<ChildSetup*>(arg);
  // A process group of its own, so that the program and whatever it starts end together.
  if (::setpgid(0, 0) != 0) child_failed(setup, errno);
  // Killed with the thread that started it; a parent already gone is noticed here.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_failed(setup, errno);
  if (::getppid() != setup.parent) child_failed(setup, ESRCH);
  if (const int rc = program_guard::register_self(setup.guard_socket)) child_failed(setup, rc);

  // No handler of the parent's may run here, and the program starts with the default action
  // for SIGPIPE whatever the parent has set up for itself.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;
    if (sig != SIGPIPE && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)) continue;
    struct sigaction reset {};
    reset.sa_handler = SIG_DFL;
    ::sigaction(sig, &reset, nullptr);
  }

  if (setup.stdin_fd >= 0 && ::dup2(setup.stdin_fd, STDIN_FILENO) < 0) child_failed(setup, errno);
  if (::dup2(setup.stdout_fd, STDOUT_FILENO) < 0) child_failed(setup, errno);
  if (::dup2(setup.stderr_fd, STDERR_FILENO) < 0) child_failed(setup, errno);
  if (setup.cwd != nullptr && ::chdir(setup.cwd) != 0) child_failed(setup, errno);

  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.program, setup.argv, setup.envp);
  child_failed(setup, errno);
}

// The child's stack, mapped for one start.
struct ChildStack {
  void* base = MAP_FAILED;
  ChildStack() {
    base = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  }
  ~ChildStack() {
    if (base != MAP_FAILED) ::munmap(base, kChildStack);
  }
  void* top() const { return static_cast<char*>(base) + kChildStack; }
};

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  if (status.exited) return "exit code: " + std::to_string(status.code);
  std::string text = "signal: " + std::to_string(status.signal);
  if (const char* name = sigabbrev_np(status.signal)) text += std::string(" (SIG") + name + ")";
  if (status.core_dumped) text += " (core dumped)";
  return text;
}

long PipeReader::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -errno;
  }
}

void PipeReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  stdout_pipe = std::move(other.stdout_pipe);
  stderr_pipe = std::move(other.stderr_pipe);
  pid_ = std::exchange(other.pid_, -1);
  return *this;
}

int ChildProcess::wait(ExitStatus& status) {
  if (pid_ < 0) return ECHILD;
  const pid_t pid = static_cast<pid_t>(pid_);
  // Wait for the end without reaping, so that the group's id stays the program's while what
  // the program left running in its group is killed.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    program_guard::forget(pid);
    pid_ = -1;
    return error;
  }
  program_guard::ended(pid);
  int raw = 0;
  for (;;) {
    const pid_t rc = ::waitpid(pid, &raw, 0);
    if (rc >= 0) break;
    if (errno != EINTR) return errno;
  }
  pid_ = -1;
  status = decode_wait_status(raw);
  return 0;
}

int spawn_process(const ProcessSpec& spec, ChildProcess& child) {
  if (holds_nul_byte(spec)) return kNulByteError;
  PipePair out, err;
  if (int rc = out.open()) return rc;
  if (int rc = err.open()) return rc;
  Fd input;
  if (spec.stdin_mode == StdinMode::null_device) {
    input.fd = ::open(kNullDevice, O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) return errno;
    if (int rc = above_stdio(input)) return rc;
  }

  // A relative program path names a file seen from our own current folder, also when the
  // program is to run in another folder.
  std::filesystem::path program = spec.program;
  if (spec.cwd && program.is_relative()) {
    std::error_code ec;
    program = std::filesystem::absolute(program, ec);
    if (ec) return ec.value();
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env = environ;
  if (!spec.env_changes.empty()) {
    env_storage = build_environment(spec.env_changes);
    for (std::string& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  ChildStack stack;
  if (stack.base == MAP_FAILED) return errno;
  program_guard::Start start;
  if (int rc = start.ready()) return rc;

  ChildSetup setup;
  setup.program = program.c_str();
  setup.argv = argv.data();
  setup.envp = env;
  setup.stdin_fd = input.fd;
  setup.stdout_fd = out.write_end.fd;
  setup.stderr_fd = err.write_end.fd;
  setup.cwd = spec.cwd ? spec.cwd->c_str() : nullptr;
  setup.guard_socket = program_guard::guard_socket(start);
  setup.parent = ::getpid();

  // The child shares our memory until it executes the program, and this thread waits for that
  // (CLONE_VFORK); no signal handler may run in it meanwhile.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return clone_error;
  if (const int error = setup.error) {
    program_guard::failed(start, pid);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  program_guard::started(start, pid);

  child = ChildProcess();
  child.pid_ = pid;
  child.stdout_pipe = PipeReader(out.read_end.release());
  child.stderr_pipe = PipeReader(err.read_end.release());
  return 0;
}

int read_both_to_end(PipeReader& out, PipeReader& err, std::string& out_bytes,
                     std::string& err_bytes) {
  char buffer[65536];
  PipeReader* readers[2] = {&out, &err};
  std::string* sinks[2] = {&out_bytes, &err_bytes};
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!readers[i]->is_open()) continue;
      fds[count] = {readers[i]->native(), POLLIN, 0};
      which[count++] = i;
    }
    if (count == 0) return 0;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      PipeReader& reader = *readers[which[k]];
      const long n = reader.read(buffer, sizeof buffer);
      if (n < 0) return static_cast<int>(-n);
      if (n == 0) {
        reader.close();
      } else {
        sinks[which[k]]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace vt::platform
