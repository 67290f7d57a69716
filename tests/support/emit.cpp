// Test stand-in for an outside program. Each argument is one step, done in order:
//   out:TEXT / err:TEXT   write TEXT to standard output / error (escapes \n \r \t \\ \xHH)
//   lines:N               write "line 1\n" .. "line N\n" to standard output
//   sleep:MS              pause
//   exit:N                end with exit code N
//   kill:N                end by signal N
//   args                  write each argument after this one on its own line, then stop
//   cwd                   write the current folder
//   env:NAME              write NAME's value, or "<unset>"
//   stdin                 write the number of bytes readable from standard input
//   fds                   write the open descriptors above 2, separated by blanks
// Writes are unbuffered, so the pieces reach the pipes in the order given.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/escapes.h"

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::_Exit(120);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

using vt::test::unescape;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    const size_t colon = step.find(':');
    const std::string_view op = step.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? "" : step.substr(colon + 1);
    if (op == "out") {
      write_all(1, unescape(value));
    } else if (op == "err") {
      write_all(2, unescape(value));
    } else if (op == "lines") {
      const int count = std::atoi(std::string(value).c_str());
      for (int k = 1; k <= count; ++k) write_all(1, "line " + std::to_string(k) + "\n");
    } else if (op == "sleep") {
      ::usleep(static_cast<useconds_t>(std::atoi(std::string(value).c_str())) * 1000);
    } else if (op == "exit") {
      return std::atoi(std::string(value).c_str());
    } else if (op == "kill") {
      ::kill(::getpid(), std::atoi(std::string(value).c_str()));
      ::pause();
    } else if (op == "args") {
      for (int k = i + 1; k < argc; ++k) write_all(1, std::string(argv[k]) + "\n");
      return 0;
    } else if (op == "cwd") {
      char buffer[4096];
      if (::getcwd(buffer, sizeof buffer)) write_all(1, buffer);
    } else if (op == "env") {
      const char* v = std::getenv(std::string(value).c_str());
      write_all(1, v ? v : "<unset>");
    } else if (op == "stdin") {
      size_t total = 0;
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(0, buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
      write_all(1, std::to_string(total));
    } else if (op == "fds") {
      DIR* dir = ::opendir("/proc/self/fd");
      const int own = dir ? ::dirfd(dir) : -1;
      std::string list;
      while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) list += (list.empty() ? "" : " ") + std::to_string(fd);
      }
      if (dir) ::closedir(dir);
      write_all(1, list);
    } else {
      write_all(2, "emit: unknown step " + std::string(step) + "\n");
      return 125;
    }
  }
  return 0;
}
