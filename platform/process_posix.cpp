#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

extern char** environ;

namespace vt::platform {
namespace {

constexpr const char* kNullDevice = "/dev/null";

// Owns posix_spawn's attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

struct PipePair {
  int read_end = -1;
  int write_end = -1;
  ~PipePair() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  int open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end = fds[0];
    write_end = fds[1];
    return 0;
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
  int raw = 0;
  for (;;) {
    const pid_t rc = ::waitpid(static_cast<pid_t>(pid_), &raw, 0);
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

  SpawnSetup setup;
  int rc = 0;
  if (spec.stdin_mode == StdinMode::null_device) {
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
    if (rc) return rc;
  }
  if ((rc = posix_spawn_file_actions_adddup2(&setup.actions, out.write_end, STDOUT_FILENO)))
    return rc;
  if ((rc = posix_spawn_file_actions_adddup2(&setup.actions, err.write_end, STDERR_FILENO)))
    return rc;

  // A relative program path names a file seen from our own current folder, also when the
  // program is to run in another folder.
  std::filesystem::path program = spec.program;
  if (spec.cwd) {
    if (program.is_relative()) {
      std::error_code ec;
      program = std::filesystem::absolute(program, ec);
      if (ec) return ec.value();
    }
    if ((rc = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str()))) return rc;
  }

  // The child starts with no blocked signals and the default action for SIGPIPE, whatever this
  // process has set up for itself.
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&setup.attr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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

  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), env);
  if (rc) return rc;

  child = ChildProcess();
  child.pid_ = pid;
  child.stdout_pipe = PipeReader(std::exchange(out.read_end, -1));
  child.stderr_pipe = PipeReader(std::exchange(err.read_end, -1));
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
