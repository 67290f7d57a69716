// Stage drivers in processes of their own (tests/stages/stage_driver.cpp), started as process
// groups so that a test can kill one with its whole tree, as a power cut or a killed window does;
// and what a run leaves in the composition folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/render/partial_output.h"
#include "pipeline/stages/progress.h"
#include "tests/support/faults.h"
#include "tests/support/test_env.h"

namespace vt::test {

namespace fs = std::filesystem;

// The last line of the driver's progress log, split at its tab.
struct LoggedProgress {
  std::string stage;
  std::string message;
};

inline std::vector<LoggedProgress> read_progress_log(const fs::path& log) {
  std::vector<LoggedProgress> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) calls.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return calls;
}

// The stages whose start the log holds, in order.
inline std::vector<std::string> logged_starts(const fs::path& log) {
  std::vector<std::string> starts;
  for (const LoggedProgress& call : read_progress_log(log)) {
    for (int s = 0; s <= static_cast<int>(Stage::done); ++s) {
      const Stage stage = static_cast<Stage>(s);
      if (call.stage == stage_name(stage) && call.message == stage_message(stage)) {
        starts.push_back(call.stage);
      }
    }
  }
  return starts;
}

class DriverProcess {
 public:
  struct End {
    bool exited = false;
    int code = 0;
    int signal = 0;
    std::string out;  // "ok" or "error: {text}", with its line end
  };

  // Starts the driver with `args` as a process group of its own; its standard output goes to
  // `out`. Orphans of a killed driver become this process's children, so that they can be waited
  // for.
  DriverProcess(const fs::path& program, const std::vector<std::string>& args, fs::path out)
      : out_(std::move(out)) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<std::string> argv_text = {program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also here: the group exists before the parent signals it
    group_ = pid_;
  }
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;
  ~DriverProcess() {
    if (pid_ > 1) kill_tree();
    wait_for_group();
  }

  pid_t pid() const { return pid_; }
  // Whether the driver has not ended yet (it is not reaped by asking).
  bool running() const {
    siginfo_t info{};
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Waits for the driver to end by itself.
  End wait() { return reap(); }
  // SIGKILL to the driver and every process it started, at once as in a power cut (those in
  // process groups of their own too); returns once the driver's group is gone.
  End kill_tree() {
    if (group_ > 1) stop_and_kill(group_, processes_below(pid_));
    End end = reap();
    wait_for_group();
    return end;
  }
  // SIGKILL to the driver alone: the programs it started go on as orphans.
  End kill_alone() {
    if (pid_ > 1) ::kill(pid_, SIGKILL);
    return reap();
  }
  // Waits until every process of the group (orphans included) has ended.
  void wait_for_group() {
    if (group_ <= 1) return;
    for (int i = 0; i < 20000; ++i) {
      int raw = 0;
      while (::waitpid(-group_, &raw, WNOHANG) > 0) {
      }
      if (::kill(-group_, 0) != 0 && errno == ESRCH) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  End reap() {
    End end;
    if (pid_ <= 1) return end;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    end.exited = WIFEXITED(raw);
    end.code = end.exited ? WEXITSTATUS(raw) : 0;
    end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    end.out = read_all(out_);
    pid_ = -1;
    return end;
  }

  fs::path out_;
  pid_t pid_ = -1;
  pid_t group_ = -1;  // stays known after the driver itself was reaped
};

// Partial files beside `output` (see PartialOutput).
inline std::vector<fs::path> partials_of(const fs::path& output) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(output.parent_path(), ec)) {
    if (is_partial_name_of(entry.path().filename().string(), output.filename().string())) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// A partial file of one of the outputs with something written in it: a tool is writing it.
inline std::optional<fs::path> partial_being_written(const std::vector<fs::path>& outputs) {
  for (const fs::path& output : outputs) {
    for (const fs::path& partial : partials_of(output)) {
      std::error_code ec;
      if (fs::file_size(partial, ec) > 0 && !ec) return partial;
    }
  }
  return std::nullopt;
}

}  // namespace vt::test
