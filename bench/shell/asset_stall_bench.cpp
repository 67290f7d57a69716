// Answer times of a player-like client (slide images and 256 KiB ranges of a video) while N
// readers hold answers of a large file they stopped reading, with what those readers cost: the
// kernel's TCP memory, the process's resident growth and its open descriptors. Then the time
// of one whole large file with nobody stalled.
//
// Usage: vt_bench_asset_stall [--stalled 0,8,200] [--requests N] [--cap-ms N]
//   A request not answered within the cap counts as the cap and as "over cap".
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/rss_sampler.h"
#include "shell/asset_scope.h"
#include "shell/linux/asset_server.h"
#include "tests/shell/http_client.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::test::HttpAnswer;
using vt::test::PausedReader;
using Clock = std::chrono::steady_clock;

// The video is 16 MiB, the file the stalled readers hold is 64 MiB, and each player range is 256
// KiB.
constexpr std::size_t kVideoBytes = 16 << 20;
constexpr std::size_t kBigBytes = 64 << 20;
constexpr std::size_t kRangeBytes = 256 << 10;

// The kernel's TCP buffers in this network namespace, in MiB.
double tcp_memory_mb() {
  // The TCP line's "mem" field counts pages. With 4096-byte pages, "mem 2560" gives 10 MiB. stod
  // reads just the leading number, and a missing line or field gives 0.
  std::ifstream sockstat("/proc/net/sockstat");
  std::string line;
  while (std::getline(sockstat, line)) {
    if (line.rfind("TCP:", 0) != 0) continue;
    auto at = line.find(" mem ");
    if (at == std::string::npos) return 0;
    return std::stod(line.substr(at + 5)) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
  }
  return 0;
}

// Callers only use differences, so any constant offset in this count cancels out.
long open_descriptors() {
  long n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n - 3;  // ".", ".." and the listing's own
}

// The path is the server's token followed by the whole file path, percent-encoded as one
// component. Each extra header must end in CRLF. "Connection: close" makes every request use its
// own connection.
std::string request(const vt::shell::AssetServer& server, const fs::path& file,
                    const std::string& extra = {}) {
  return "GET /" + server.token() + "/" + vt::shell::percent_encode_component(file.string()) +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" + extra +
         "Connection: close\r\n\r\n";
}

// Takes the value at index floor(p·n), clamped to the last one. With 40 times, p=0.5 gives index
// 20, p=0.95 gives 38, and p=1.0 gives 40, clamped to 39, the maximum. The vector is taken by
// value, so the caller's order is kept.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  // Flags are read as name/value pairs: an unknown flag is skipped along with its value, and a
  // trailing flag with no value is ignored.
  std::vector<int> stalled_counts = {0, 8, 200};
  int requests = 40;
  long cap_ms = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--stalled") {
      stalled_counts.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');)
        stalled_counts.push_back(std::stoi(item));
    } else if (flag == "--requests") {
      requests = std::stoi(argv[i + 1]);
    } else if (flag == "--cap-ms") {
      cap_ms = std::stol(argv[i + 1]);
    }
  }

  vt::test::TempDir dir;
  std::string video(kVideoBytes, '\0');
  // A fixed seed makes the same random video on every run, and random bytes make it very unlikely
  // that a misplaced range matches the expected slice.
  std::mt19937 gen(11);
  for (auto& c : video) c = static_cast<char>(gen());
  const fs::path video_file = dir.write("Documents/Vantorel/p/hf/renders/final.mp4", video);
  const fs::path slide =
      dir.write("Documents/Vantorel/p/work/slides/slide-001.png", std::string(40 << 10, 's'));
  const fs::path big =
      dir.write("Documents/Vantorel/p/hf/renders/big.mp4", std::string(kBigBytes, 'b'));
  const fs::path root = dir / "Documents" / "Vantorel";
  // The server resolves files under this root, and the lambda hands it the same folder whenever it
  // asks.
  auto started = vt::shell::AssetServer::start([root] { return std::optional<fs::path>(root); });
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().text().c_str());
    return 1;
  }
  const auto& server = **started;
  const std::uint16_t port = server.port();
  const std::chrono::milliseconds cap(cap_ms);

  std::printf("%-8s %9s %8s %8s %8s %8s %8s %9s %9s %6s\n", "stalled", "answered", "refused",
              "over_cap", "p50_ms", "p95_ms", "max_ms", "tcp_mb", "rss_mb", "fds");
  for (int n : stalled_counts) {
    const double tcp_before = tcp_memory_mb();
    const double rss_before = vt::bench::current_rss_mb();
    const long fds_before = open_descriptors();
    std::vector<PausedReader> readers;
    readers.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // Each reader requests the big file with an open-ended range, takes a first part, and is
      // then left unread while it stays open, so the rest of its answer waits in buffers.
      readers.emplace_back(port, request(server, big, "Range: bytes=0-\r\n"));
      readers.back().read(64 << 10, 200ms, false);
    }
    std::this_thread::sleep_for(500ms);  // the answers have filled what the buffers take
    // Each figure is the difference from just before the readers opened, so a row shows what the
    // stalled readers cost, not absolute levels.
    const double tcp_held = tcp_memory_mb() - tcp_before;
    const double rss_held = vt::bench::current_rss_mb() - rss_before;
    const long fds_held = open_descriptors() - fds_before;

    std::vector<double> times;
    int answered = 0, refused = 0, over_cap = 0;
    for (int k = 0; k < requests; ++k) {
      // Every fourth request (k = 0, 4, 8, …) fetches the slide. For the others, k=1 gives first =
      // 1,000,448 and the range 1000448–1262591; the modulus keeps every range inside the video.
      const bool image = k % 4 == 0;
      const std::size_t first =
          (static_cast<std::size_t>(k) * 977 * 1024) % (kVideoBytes - kRangeBytes);
      const std::string req = image ? request(server, slide)
                                    : request(server, video_file,
                                              "Range: bytes=" + std::to_string(first) + "-" +
                                                  std::to_string(first + kRangeBytes - 1) + "\r\n");
      const auto begin = Clock::now();
      HttpAnswer a = vt::test::send_raw(port, req, cap);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      // An answer counts as right only with the expected status and exact content: 200 with a 40
      // KiB body for the slide, or 206 with the matching slice of the video.
      const bool right = image ? a.status == 200 && a.body.size() == (40u << 10)
                               : a.status == 206 && a.body == video.substr(first, kRangeBytes);
      // A timeout takes the cap as its time, a 503 counts as refused, and any other wrong answer
      // lands in no column. Every request's time, whatever happened, still enters the percentiles.
      if (a.timed_out) {
        ++over_cap;
        ms = static_cast<double>(cap_ms);
      } else if (a.status == 503) {
        ++refused;
      } else if (right) {
        ++answered;
      }
      times.push_back(ms);
    }
    std::printf("%-8d %5d/%-3d %8d %8d %8.1f %8.1f %8.1f %9.1f %9.1f %6ld\n", n, answered, requests,
                refused, over_cap, percentile(times, 0.5), percentile(times, 0.95),
                percentile(times, 1.0), tcp_held, rss_held, fds_held);
    std::fflush(stdout);
    // Destroying the readers closes their connections, and the pause lets their buffers drain
    // before the next row takes its baselines.
    readers.clear();
    std::this_thread::sleep_for(300ms);
  }

  // One whole large file, read as fast as the client can.
  for (int round = 0; round < 3; ++round) {
    // With no Range header the whole file is requested. Three rounds show how much the time
    // varies. For example, 64 MiB read in 0.5 s prints 128 MiB/s.
    PausedReader whole(port, request(server, big));
    const auto begin = Clock::now();
    whole.read(0, 60s, false);
    const double s = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("whole %zu MiB file: %zu bytes in %.3f s, %.0f MiB/s\n", kBigBytes >> 20,
                whole.count(), s, static_cast<double>(whole.count()) / 1048576.0 / s);
  }
  return 0;
}
