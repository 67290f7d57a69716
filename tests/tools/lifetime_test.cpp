// Programs started through the runner end with the process that started them, with whatever
// they started in turn: when that process is killed, when it exits while they run, and when it
// ends them on purpose. Each "application" here is a forked child of the test.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "pipeline/tools/tools.h"
#include "platform/process.h"
#include "tests/support/faults.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kGrace = 2s;

// The program tree: a shell that records its pid, starts a sleeping grandchild (which holds
// none of the runner's pipes) that records its own, and waits for it.
std::vector<std::string> tree_args(const fs::path& dir) {
  return {"-c",
          "echo $$ > \"$1/shell.tmp\" && mv \"$1/shell.tmp\" \"$1/shell\"; "
          "sh -c 'echo $$ > \"$1/sleeper.tmp\" && mv \"$1/sleeper.tmp\" \"$1/sleeper\"; "
          "exec sleep 60' sleeper \"$1\" </dev/null >/dev/null 2>&1 & wait",
          "tree", dir.string()};
}

pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  return in >> pid ? static_cast<pid_t>(pid) : 0;
}

struct Tree {
  fs::path dir;
  bool started() const { return read_pid(dir / "shell") > 0 && read_pid(dir / "sleeper") > 0; }
  std::vector<pid_t> pids() const { return {read_pid(dir / "shell"), read_pid(dir / "sleeper")}; }
};

// Alive and not a zombie waiting to be reaped by whoever adopted it.
bool alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// The pids of `pids` still alive once the grace time is over (or as soon as none is).
std::vector<pid_t> survivors(const std::vector<pid_t>& pids, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::vector<pid_t> left;
    for (pid_t pid : pids) {
      if (alive(pid)) left.push_back(pid);
    }
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
    std::this_thread::sleep_for(20ms);
  }
}

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds wait = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs the tree through the streaming runner on a thread of its own.
std::thread run_tree(const Tree& tree) {
  return std::thread([dir = tree.dir] {
    Result<StreamedRun> run =
        run_tool_streaming("/bin/sh", tree_args(dir), std::nullopt, [](std::string_view) {});
    (void)run.ok();
  });
}

// Kills what a failed check left running.
struct KillAtEnd {
  std::vector<const Tree*> trees;
  ~KillAtEnd() {
    for (const Tree* tree : trees) {
      for (pid_t pid : tree->pids()) {
        if (alive(pid)) ::kill(pid, SIGKILL);
      }
    }
  }
};

// The watchdog of the calling process: its child named vt-guard.
pid_t find_watchdog() {
  DIR* proc = ::opendir("/proc");
  pid_t found = 0;
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    long ppid = 0;
    char state = 0;
    std::istringstream rest(text.substr(close + 1));
    rest >> state >> ppid;
    if (text.substr(open + 1, close - open - 1) == "vt-guard" && ppid == ::getpid()) found = pid;
  }
  if (proc) ::closedir(proc);
  return found;
}

TEST(ProgramLifetime, NothingStartedOutlivesTheApplicationHoweverItEnds) {
  struct Case {
    const char* name;
    bool killed;  // SIGKILL from outside; otherwise the application exits while the tool runs
  };
  const Case cases[] = {{"killed with SIGKILL", true}, {"exits from its main thread", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const Tree tree{tmp.path()};
    KillAtEnd cleanup{{&tree}};
    test::ChildFaults faults;
    if (c.killed) faults.kill_when = [&] { return tree.started(); };
    const test::ChildEnd end = test::run_in_child(
        [&]() -> std::string {
          std::thread runner = run_tree(tree);
          runner.detach();
          if (!wait_for([&] { return tree.started(); })) return "the tree did not start";
          if (!c.killed) std::exit(0);
          std::this_thread::sleep_for(60s);
          return "not killed";
        },
        faults);
    ASSERT_TRUE(tree.started()) << end.report;
    EXPECT_EQ(end.exited, !c.killed) << end.report;
    EXPECT_EQ(survivors(tree.pids(), kGrace), std::vector<pid_t>{});
  }
}

TEST(ProgramLifetime, EndStartedProgramsEndsEveryTreeWhileTheApplicationRuns) {
  test::TempDir tmp;
  const Tree first{tmp.mkdir("first")}, second{tmp.mkdir("second")};
  KillAtEnd cleanup{{&first, &second}};
  const test::ChildEnd end = test::run_in_child([&]() -> std::string {
    std::thread a = run_tree(first), b = run_tree(second);
    if (!wait_for([&] { return first.started() && second.started(); })) {
      a.detach();
      b.detach();
      return "the trees did not start";
    }
    platform::end_started_programs();
    std::vector<pid_t> pids = first.pids();
    for (pid_t pid : second.pids()) pids.push_back(pid);
    const bool ended = survivors(pids, kGrace).empty();
    a.join();  // each runner returns: its program has ended
    b.join();
    return ended ? "all ended" : "some still run";
  });
  EXPECT_EQ(end.report, "all ended");
  EXPECT_TRUE(end.exited);

  // The next start in this process is not affected by an earlier end.
  Result<std::string> out = run_tool("/bin/sh", {"-c", "echo fine"});
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(*out, "fine\n");
}

// A program that ended normally leaves nothing running, even what it detached from its pipes.
TEST(ProgramLifetime, WhatAnEndedProgramLeftRunningIsEnded) {
  Result<std::string> out =
      run_tool("/bin/sh", {"-c", "sleep 60 </dev/null >/dev/null 2>&1 & echo $!"});
  ASSERT_TRUE(out.ok()) << out.error().text();
  const pid_t leftover = static_cast<pid_t>(std::atol(out->c_str()));
  ASSERT_GT(leftover, 0);
  EXPECT_EQ(survivors({leftover}, kGrace), std::vector<pid_t>{});
  if (alive(leftover)) ::kill(leftover, SIGKILL);
}

// Two applications at once: killing one ends its programs only.
TEST(ProgramLifetime, AnotherApplicationsProgramsRunOn) {
  test::TempDir tmp;
  const Tree killed{tmp.mkdir("killed")}, other{tmp.mkdir("other")};
  KillAtEnd cleanup{{&killed, &other}};
  const fs::path release = tmp / "release";
  std::thread other_app([&] {
    test::run_in_child([&]() -> std::string {
      std::thread runner = run_tree(other);
      runner.detach();
      wait_for([&] { return fs::exists(release); }, 60s);
      return "";
    });
  });
  if (!wait_for([&] { return other.started(); })) {
    std::ofstream(release) << "";
    other_app.join();
    FAIL() << "the other application's tree did not start";
  }
  test::ChildFaults faults;
  faults.kill_when = [&] { return killed.started(); };
  test::run_in_child(
      [&]() -> std::string {
        std::thread runner = run_tree(killed);
        runner.detach();
        std::this_thread::sleep_for(60s);
        return "";
      },
      faults);
  EXPECT_EQ(survivors(killed.pids(), kGrace), std::vector<pid_t>{});
  for (pid_t pid : other.pids()) EXPECT_TRUE(alive(pid)) << pid;

  std::ofstream(release) << "";
  other_app.join();
  EXPECT_EQ(survivors(other.pids(), kGrace), std::vector<pid_t>{});
}

// A watchdog that was killed is started again and learns the programs still running.
TEST(ProgramLifetime, AKilledWatchdogIsReplacedAndKnowsTheRunningPrograms) {
  test::TempDir tmp;
  const Tree before{tmp.mkdir("before")}, after{tmp.mkdir("after")};
  KillAtEnd cleanup{{&before, &after}};
  test::ChildFaults faults;
  const fs::path ready = tmp / "ready";
  faults.kill_when = [&] { return fs::exists(ready); };
  const test::ChildEnd end = test::run_in_child(
      [&]() -> std::string {
        std::thread first = run_tree(before);
        first.detach();
        if (!wait_for([&] { return before.started(); })) return "the first tree did not start";
        const pid_t watchdog = find_watchdog();
        if (watchdog <= 0) return "no watchdog";
        ::kill(watchdog, SIGKILL);
        if (!wait_for([&] { return find_watchdog() != watchdog || !alive(watchdog); }))
          return "the watchdog did not end";
        std::thread second = run_tree(after);
        second.detach();
        if (!wait_for([&] { return after.started(); })) return "the second tree did not start";
        if (find_watchdog() <= 0) return "no new watchdog";
        std::ofstream(ready) << "";
        std::this_thread::sleep_for(60s);
        return "not killed";
      },
      faults);
  ASSERT_TRUE(after.started()) << end.report;
  EXPECT_FALSE(end.exited) << end.report;
  EXPECT_EQ(survivors(before.pids(), kGrace), std::vector<pid_t>{});
  EXPECT_EQ(survivors(after.pids(), kGrace), std::vector<pid_t>{});
}

}  // namespace
}  // namespace vt
