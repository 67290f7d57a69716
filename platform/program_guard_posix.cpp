#include "platform/program_guard_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/process.h"

namespace vt::platform {
namespace program_guard {
namespace {

// Programs running at once, this process's and the watchdog's limit alike.
constexpr size_t kMaxGroups = 4096;
constexpr const char kWatchdogName[] = "vt-guard";

enum Op : int32_t { kAdd = 1, kRemove = 2 };
struct Message {
  int32_t op;
  int32_t group;
};

struct State {
  std::mutex lock;
  int socket = -1;  // this process's end; the watchdog holds the other one
  pid_t watchdog = -1;
  pid_t groups[kMaxGroups];
  size_t count = 0;
};

State* g_state = nullptr;

// A process forked from this one without executing a program does not own this process's
// programs or its watchdog: it starts afresh. Only a descriptor is closed and plain values are
// reset here, which is safe in a forked child.
void after_fork_in_child() {
  State& s = *g_state;
  if (s.socket >= 0) ::close(s.socket);
  s.socket = -1;
  s.watchdog = -1;
  s.count = 0;
  new (&s.lock) std::mutex();
}

State& state() {
  static State* const s = [] {
    g_state = new State();  // never destroyed: a thread may start a program during exit
    ::pthread_atfork(nullptr, nullptr, after_fork_in_child);
    return g_state;
  }();
  return *s;
}

// Async-signal-safe: used by the child between clone and exec.
int send_message(int socket, Op op, pid_t group) {
  const Message message{op, static_cast<int32_t>(group)};
  for (;;) {
    const ssize_t n = ::send(socket, &message, sizeof message, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof message)) return 0;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? errno : EIO;
  }
}

void close_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  // Kernels before 5.9.
  rlimit limit{};
  const rlim_t top =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
  for (int fd = first; fd < static_cast<int>(top); ++fd) ::close(fd);
}

// Parses a hexadecimal or decimal number at `text`, moving past it.
uintptr_t parse_number(const char*& text, const char* end, unsigned base) {
  uintptr_t value = 0;
  for (; text < end; ++text) {
    const char c = *text;
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    value = value * base + digit;
  }
  return value;
}

// One line of /proc/self/maps, "start-end perms offset dev inode [name]": an anonymous private
// writable mapping (the heap, or one without a name) away from what the watchdog uses is given
// up.
void release_mapping(const char* line, const char* end, uintptr_t stack, uintptr_t thread) {
  const char* p = line;
  const uintptr_t start = parse_number(p, end, 16);
  if (p == end || *p++ != '-') return;
  const uintptr_t stop = parse_number(p, end, 16);
  if (end - p < 6 || *p != ' ') return;
  const bool private_writable = p[2] == 'w' && p[4] == 'p';
  p += 6;
  for (int field = 0; field < 2; ++field) {  // offset, device
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
  }
  const uintptr_t inode = parse_number(p, end, 10);
  while (p < end && *p == ' ') ++p;
  const size_t name_length = static_cast<size_t>(end - p);
  const bool heap = name_length == 6 && std::memcmp(p, "[heap]", 6) == 0;
  if (!private_writable || inode != 0 || (name_length != 0 && !heap)) return;
  // The watchdog's stack, and its thread block with the thread's own variables around it.
  constexpr uintptr_t kThreadMargin = 1u << 20;
  if (stack >= start && stack < stop) return;
  if (thread + kThreadMargin > start && thread < stop + kThreadMargin) return;
  ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
}

// The watchdog shares the parent's pages until the parent writes one, when the old page would
// stay the watchdog's for as long as it lives. It gives up the parent's heap and anonymous
// mappings, which it never reads: they read as zeros from here on. Only system calls through
// syscall(), resolved beforehand, are made afterwards.
void release_parent_memory() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow and bookkeeping are anonymous mappings that it reads on every call.
  return;
#endif
  const auto stack = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const auto thread = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
  ::syscall(SYS_getpid);  // binds syscall() now: the loader's tables may be given up below
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + used, sizeof buffer - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    size_t line = 0;
    for (size_t i = 0; i < used; ++i) {
      if (buffer[i] != '\n') continue;
      release_mapping(buffer + line, buffer + i, stack, thread);
      line = i + 1;
    }
    std::memmove(buffer, buffer + line, used - line);
    used -= line;
    if (used == sizeof buffer) used = 0;  // a line longer than the buffer: skipped
  }
  ::close(fd);
}

// The watchdog, in the process forked from this one: only async-signal-safe calls, and nothing
// of the parent's state is used. It ends only when the parent's end of the socket closes.
[[noreturn]] __attribute__((no_sanitize("address"))) void watch(int socket) {
  pid_t groups[kMaxGroups];
  size_t count = 0;

  // A group of its own, so that a signal to the application's group (Ctrl+C in a terminal, a
  // kill of the whole group) does not take it away; every signal that can be ignored is.
  ::setpgid(0, 0);
  ::prctl(PR_SET_NAME, kWatchdogName, 0, 0, 0);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigaction(sig, &action, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Nothing of the parent's is held open: not its files, pipes or sockets (whose readers wait
  // for their end), nor its standard streams.
  constexpr int kSocket = STDERR_FILENO + 1;
  if (socket != kSocket) {
    ::dup2(socket, kSocket);
    socket = kSocket;
  }
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (null_fd >= 0 && null_fd != fd) ::dup2(null_fd, fd);
  }
  close_from(kSocket + 1);
  release_parent_memory();

  for (;;) {
    Message message{0, 0};
    const long n = ::syscall(SYS_recvfrom, socket, &message, sizeof message, 0, nullptr, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<long>(sizeof message)) break;  // the parent is gone
    if (message.op == kAdd && count < kMaxGroups) {
      groups[count++] = message.group;
    } else if (message.op == kRemove) {
      for (size_t i = 0; i < count; ++i) {
        if (groups[i] != message.group) continue;
        groups[i] = groups[--count];
        break;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) ::syscall(SYS_kill, -groups[i], SIGKILL);
  ::syscall(SYS_exit_group, 0);
  __builtin_unreachable();
}

bool watchdog_alive(State& s) {
  if (s.socket < 0) return false;
  pollfd poll_fd{s.socket, 0, 0};
  if (::poll(&poll_fd, 1, 0) < 0 || (poll_fd.revents & (POLLHUP | POLLERR)) != 0) return false;
  return ::waitpid(s.watchdog, nullptr, WNOHANG) == 0;
}

int start_watchdog(State& s) {
  if (s.socket >= 0) ::close(s.socket);
  s.socket = -1;
  if (s.watchdog > 0) ::waitpid(s.watchdog, nullptr, WNOHANG);
  s.watchdog = -1;

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return errno;
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return error;
  }
  if (pid == 0) {
    ::close(fds[0]);
    watch(fds[1]);
  }
  ::close(fds[1]);
  s.socket = fds[0];
  s.watchdog = pid;
  // A watchdog started again after the first one was killed learns the groups still running.
  for (size_t i = 0; i < s.count; ++i) {
    if (const int rc = send_message(s.socket, kAdd, s.groups[i])) return rc;
  }
  return 0;
}

void drop(State& s, pid_t group) {
  for (size_t i = 0; i < s.count; ++i) {
    if (s.groups[i] != group) continue;
    s.groups[i] = s.groups[--s.count];
    break;
  }
  if (s.socket >= 0) send_message(s.socket, kRemove, group);
}

}  // namespace

Start::Start() : hold_(state().lock) {}

int Start::ready() {
  State& s = state();
  if (s.count == kMaxGroups) return EAGAIN;
  if (watchdog_alive(s)) return 0;
  return start_watchdog(s);
}

int guard_socket(const Start&) {
  return state().socket;
}

void started(Start&, pid_t group) {
  State& s = state();
  s.groups[s.count++] = group;
}

void failed(Start&, pid_t group) {
  State& s = state();
  if (s.socket >= 0) send_message(s.socket, kRemove, group);
}

int register_self(int socket) {
  return send_message(socket, kAdd, ::getpid());
}

void ended(pid_t group) {
  State& s = state();
  std::lock_guard hold(s.lock);
  ::kill(-group, SIGKILL);
  drop(s, group);
}

void forget(pid_t group) {
  State& s = state();
  std::lock_guard hold(s.lock);
  drop(s, group);
}

}  // namespace program_guard

void end_started_programs() {
  program_guard::State& s = program_guard::state();
  std::lock_guard hold(s.lock);
  for (size_t i = 0; i < s.count; ++i) ::kill(-s.groups[i], SIGKILL);
}

}  // namespace vt::platform
