// Faults injected for real: work run in a forked child under a file-size limit or killed with
// SIGKILL part-way, and a small tmpfs that fills up.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::test {

// How a child ended, and the text it reported before it ended.
struct ChildEnd {
  bool exited = false;  // false: ended by a signal
  int code = 0;
  int signal = 0;
  std::string report;
};

struct ChildFaults {
  // Largest file the child may write (RLIMIT_FSIZE); 0 for no limit.
  rlim_t file_size_limit = 0;
  // With a limit: ignore SIGXFSZ, so that the write fails with EFBIG instead of the signal
  // ending the child.
  bool ignore_size_signal = true;
  // Polled by the parent while the child works; once true, the child is killed with SIGKILL.
  std::function<bool()> kill_when;
};

// Runs `body` in a forked child and waits for it. What `body` returns is the child's report.
inline ChildEnd run_in_child(const std::function<std::string()>& body,
                             const ChildFaults& faults = {}) {
  // Not inherited by the programs the child starts, which would keep the report open.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (faults.file_size_limit > 0) {
      if (faults.ignore_size_signal) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{faults.file_size_limit, faults.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string report = body();
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = ::write(pipe_fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int raw = 0;
  bool reaped = false;
  if (faults.kill_when) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, &raw, WNOHANG) == pid) {
        reaped = true;
        break;
      }
      if (faults.kill_when()) {
        ::kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ChildEnd end;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    end.report.append(buffer, n);
  ::close(pipe_fds[0]);
  while (!reaped && ::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(raw);
  end.code = end.exited ? WEXITSTATUS(raw) : 0;
  end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return end;
}

// The parent of process `pid` and whether it has ended (a zombie not yet reaped); false when no
// such process is left.
inline bool process_parent(pid_t pid, pid_t& parent, bool& ended) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  long ppid = 0;
  if (!(rest >> state >> ppid)) return false;
  parent = static_cast<pid_t>(ppid);
  ended = state == 'Z' || state == 'X';
  return true;
}

// Every process below `root` that has not ended, by the parent links of /proc, with its command
// line (arguments joined by blanks).
inline std::vector<std::pair<pid_t, std::string>> processes_below(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> links;  // (pid, parent)
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    pid_t parent = 0;
    bool ended = false;
    if (process_parent(pid, parent, ended) && !ended) links.emplace_back(pid, parent);
  }
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> queue = {root};
  while (!queue.empty()) {
    const pid_t parent = queue.back();
    queue.pop_back();
    for (const auto& [pid, ppid] : links) {
      if (ppid != parent) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
      std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (char& c : cmdline) {
        if (c == '\0') c = ' ';
      }
      found.emplace_back(pid, cmdline);
      queue.push_back(pid);
    }
  }
  return found;
}

// As in a power cut, nothing of a process tree acts once the first of it is hit: the group
// `group` and every process of `tree` (also those in process groups of their own) are stopped,
// then all of them are killed with SIGKILL.
inline void stop_and_kill(pid_t group, const std::vector<std::pair<pid_t, std::string>>& tree) {
  ::kill(-group, SIGSTOP);
  for (const auto& [pid, cmdline] : tree) ::kill(pid, SIGSTOP);
  ::kill(-group, SIGKILL);
  for (const auto& [pid, cmdline] : tree) ::kill(pid, SIGKILL);
}

// A program started in a process group of its own, so that it and every process it starts can
// be killed at once with SIGKILL, as a power cut or the task manager's "end process tree" would.
// The programs it starts run in groups of their own, and are killed by their ids. Its standard
// output is read from `stdout_read`.
struct GroupChild {
  pid_t pid = -1;  // also the group's id
  int stdout_read = -1;
};

inline GroupChild start_in_own_group(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before the parent signals it
  ::close(out[1]);
  return {pid, out[0]};
}

// Whether a process of the group `group` still runs (zombies, which write nothing, do not count).
inline bool group_alive(pid_t group) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z') return true;
  }
  return false;
}

// Kills the program and every process below it at once with SIGKILL, reaps the program and waits
// until none of its group runs.
inline void kill_group(const GroupChild& child) {
  const std::vector<std::pair<pid_t, std::string>> tree = processes_below(child.pid);
  stop_and_kill(child.pid, tree);
  int raw = 0;
  while (::waitpid(child.pid, &raw, 0) < 0 && errno == EINTR) {
  }
  const auto tree_alive = [&] {
    for (const auto& [pid, cmdline] : tree) {
      pid_t parent = 0;
      bool ended = false;
      if (process_parent(pid, parent, ended) && !ended) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((group_alive(child.pid) || tree_alive()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (child.stdout_read >= 0) ::close(child.stdout_read);
}

// Whether some file in `folder` other than `except` has grown past `bytes`: a write in progress.
inline bool file_growing_in(const std::filesystem::path& folder,
                            const std::filesystem::path& except, uintmax_t bytes = 0) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path() == except) continue;
    if (entry.is_regular_file(ec) && entry.file_size(ec) > bytes) return true;
  }
  return false;
}

// ASAN_OPTIONS for a child run under strace: a sanitizer build's leak check cannot stop the
// threads of a traced process, so it is turned off there.
inline std::string asan_options_for_traced_child() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options != nullptr ? options : "") + ":detect_leaks=0";
}

// Raises this process's limits of open descriptors to at least `soft` (the limit in force) and
// `hard` (the ceiling a child may raise its own to); raising the ceiling needs CAP_SYS_RESOURCE.
// Says whether the limits are in place.
inline bool raise_open_files(rlim_t soft, rlim_t hard = 0) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_max = std::max({files.rlim_max, soft, hard});
  files.rlim_cur = std::max(files.rlim_cur, soft);
  return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
}

// A tmpfs of `bytes` mounted on a folder for one test (needs root; `mounted()` says whether it
// worked). `fill()` writes it full, leaving `free_pages` pages of 4096 bytes free.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& folder, size_t bytes) : folder_(folder) {
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  void fill(int free_pages = 0) {
    const std::string page(4096, 'f');
    int pieces = 0;
    for (;; ++pieces) {
      const std::filesystem::path piece = filler(pieces);
      std::FILE* file = std::fopen(piece.c_str(), "wb");
      if (file == nullptr) break;
      const bool full = std::fwrite(page.data(), 1, page.size(), file) != page.size();
      if (std::fclose(file) != 0 || full) {
        std::filesystem::remove(piece);
        break;
      }
    }
    for (int i = 0; i < free_pages && pieces > 0; ++i) std::filesystem::remove(filler(--pieces));
  }
  // Removes the filling again.
  void drain() {
    for (int i = 0; std::filesystem::remove(filler(i)); ++i) {
    }
  }

 private:
  std::filesystem::path filler(int i) const { return folder_ / (".filler-" + std::to_string(i)); }
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace vt::test
