// The asset endpoint in a process of its own, for tests that flood it or starve it of
// descriptors or memory.
//
// Usage: vt_asset_server_child ROOT [--files N] [--spare-files N] [--memory-headroom-mb N]
//   --files N               the descriptor limit, set before the server starts
//   --spare-files N         after the start, descriptors are used up until N are left
//   --memory-headroom-mb N  after the start, the address space is limited to its size plus N MiB
// Prints "<port> <token>" on the first line, serves until standard input ends, then prints
// "threads=<n> peak_rss_kb=<n>" and exits 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/linux/asset_server.h"

namespace {

long status_field(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') {
      return std::stol(line.substr(n + 1));
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path root = argv[1];
  long files = 0, spare_files = -1, headroom_mb = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const long value = std::stol(argv[i + 1]);
    if (flag == "--files") files = value;
    if (flag == "--spare-files") spare_files = value;
    if (flag == "--memory-headroom-mb") headroom_mb = value;
  }
  if (files > 0) {
    rlimit limit{static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
  }
  auto server = vt::shell::AssetServer::start([root] { return std::optional(root); });
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().text().c_str());
    return 4;
  }
  std::printf("%u %s\n", (*server)->port(), (*server)->token().c_str());
  std::fflush(stdout);
  if (spare_files >= 0) {
    std::vector<int> used;
    for (;;) {
      int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      used.push_back(fd);
    }
    for (long i = 0; i < spare_files && !used.empty(); ++i) {
      ::close(used.back());
      used.pop_back();
    }
  }
  if (headroom_mb > 0) {
    const long size_kb = status_field("VmSize");
    rlimit limit{static_cast<rlim_t>(size_kb * 1024 + headroom_mb * 1024 * 1024), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 5;
  }
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  std::printf("threads=%ld peak_rss_kb=%ld\n", status_field("Threads"), status_field("VmHWM"));
  std::fflush(stdout);
  return 0;
}
