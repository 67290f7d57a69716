// Throughput of the text helpers and of the runners (process start, line splitting).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "pipeline/core/text.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace {

std::string mixed_text(size_t size) {
  const std::string piece = "frame=  120 fps= 24 q=28.0 caf\xC3\xA9 \xE2\x82\xAC\r";
  std::string out;
  while (out.size() < size) out += piece;
  return out;
}

void BM_Utf8Lossy(benchmark::State& state) {
  std::string text = mixed_text(1 << 20);
  text[1000] = '\xFF';
  for (auto _ : state) benchmark::DoNotOptimize(vt::platform::utf8_lossy(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Lossy);

void BM_DebugQuote(benchmark::State& state) {
  const std::string text = mixed_text(1 << 16);
  for (auto _ : state) benchmark::DoNotOptimize(vt::debug_quote(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DebugQuote);

void BM_SecondsArg(benchmark::State& state) {
  double value = 588.0999999999999;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt::seconds_arg(value));
    value += 0.041666666666666664;
  }
}
BENCHMARK(BM_SecondsArg);

#ifdef VT_TEST_EMIT
// One captured run of a program that does nothing: the cost of starting and reaping a process.
void BM_RunToolStartup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vt::run_tool(VT_TEST_EMIT, {}));
}
BENCHMARK(BM_RunToolStartup)->Unit(benchmark::kMicrosecond);

// The same from a process holding MiB of written memory (the argument): the child shares the
// parent's memory until it executes the program, so the start does not copy page tables.
void BM_RunToolStartupFromALargeProcess(benchmark::State& state) {
  std::vector<char> ballast(static_cast<size_t>(state.range(0)) << 20, 1);
  benchmark::DoNotOptimize(ballast.data());
  for (auto _ : state) benchmark::DoNotOptimize(vt::run_tool(VT_TEST_EMIT, {}));
}
BENCHMARK(BM_RunToolStartupFromALargeProcess)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The watchdog's child of this process (named vt-guard); 0 when there is none.
pid_t find_watchdog() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && text.substr(open + 1, close - open - 1) == "vt-guard") {
      return static_cast<pid_t>(std::atol(name.c_str()));
    }
  }
  return 0;
}

// Kibibytes of the fields of /proc/PID/smaps_rollup that start with `prefix`, added up.
double private_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double kib = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Private_")) kib += std::atof(line.c_str() + line.find(':') + 1);
  }
  return kib / 1024;
}

// The watchdog's memory. It is forked once, at the first start, from the application, and shares
// the application's pages until the application writes them; then the old page stays the
// watchdog's. A fresh process holding MiB of written memory (the argument) starts one program
// and then rewrites all of it: the watchdog's private memory before and after the rewrite.
void BM_WatchdogPrivateMemory(benchmark::State& state) {
  double before = 0, after = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) state.SkipWithError("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char> ballast(static_cast<size_t>(state.range(0)) << 20, 1);
      benchmark::DoNotOptimize(ballast.data());
      double figures[2] = {0, 0};
      if (vt::run_tool(VT_TEST_EMIT, {}).ok()) {
        const pid_t watchdog = find_watchdog();
        figures[0] = private_mb(watchdog);
        std::fill(ballast.begin(), ballast.end(), 2);
        benchmark::DoNotOptimize(ballast.data());
        figures[1] = private_mb(watchdog);
      }
      if (::write(fds[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
      ::_exit(0);
    }
    ::close(fds[1]);
    double figures[2] = {0, 0};
    if (::read(fds[0], figures, sizeof figures) != sizeof figures)
      state.SkipWithError("no figures");
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    before = figures[0];
    after = figures[1];
  }
  state.counters["private_MiB_at_start"] = before;
  state.counters["private_MiB_after_rewrite"] = after;
}
BENCHMARK(BM_WatchdogPrivateMemory)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// Streamed run of N short lines, each delivered to the callback.
void BM_StreamLines(benchmark::State& state) {
  const std::string count = std::to_string(state.range(0));
  size_t lines = 0;
  for (auto _ : state) {
    auto run = vt::run_tool_streaming(VT_TEST_EMIT, {"lines:" + count}, std::nullopt,
                                      [&](std::string_view) { ++lines; });
    benchmark::DoNotOptimize(run);
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines));
}
BENCHMARK(BM_StreamLines)->Arg(100'000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
