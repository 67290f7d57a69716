// The program's start-up failures: status 101 and a message on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

// The process environment, copied and filtered to build the child's environment.
extern char** environ;

namespace {

struct Outcome {
  // Stays -1 when the spawn fails or the child does not exit normally, e.g. when it is killed by a
  // signal.
  int status = -1;
  std::string err;
};

// Runs the program with the caller's environment less the named variables and plus `extra`.
Outcome run_program(const std::vector<std::string>& drop, const std::vector<std::string>& extra,
                    const std::filesystem::path& err_file) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool keep = true;
    // A prefix test on "NAME=", so dropping HOME removes HOME=... but keeps a variable such as
    // HOMEDIR.
    for (const auto& d : drop) keep = keep && entry.rfind(d + "=", 0) != 0;
    if (keep) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 2 is opened on err_file, truncated, so `err` holds only this run's
  // standard error.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::string program = VANTOREL_BIN;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  Outcome out;
  // On a failed spawn the Outcome keeps status -1 and an empty message.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) return out;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit yields a status; 101 is what the start-up test expects.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::stringstream text;
  text << in.rdbuf();
  out.err = text.str();
  return out;
}

TEST(ProgramStart, WithoutADisplayEndsWithStatus101AndAMessage) {
  namespace fs = std::filesystem;
  const vt::test::TempDir folder;
  const fs::path home = folder.path();
  // Both display variables are removed so no display can be opened. HOME points at an empty
  // temporary folder, so any folder that start-up created would show up there.
  auto out = run_program({"DISPLAY", "WAYLAND_DISPLAY", "HOME", "XDG_DOCUMENTS_DIR"},
                         {"HOME=" + home.string()}, home / "stderr.txt");
  EXPECT_EQ(out.status, 101);
  EXPECT_NE(out.err.find("error while running the application: cannot open display"),
            std::string::npos)
      << out.err;
  // Start-up looks at neither the projects folder nor the runtime folder.
  EXPECT_FALSE(fs::exists(home / "Documents" / "Vantorel"));
  EXPECT_FALSE(fs::exists(home / ".local" / "share" / "Vantorel"));
}

}  // namespace
