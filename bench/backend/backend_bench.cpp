// Throughput of unpacking and downloading, with the growth of the process's peak memory while
// doing it (streaming keeps it near the buffer sizes), the time and memory a bomb of depth costs,
// and the cost of the short commands.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "backend/commands/dispatch.h"
#include "backend/records/pipeline_args.h"
#include "backend/runtime/archive.h"
#include "backend/runtime/download.h"
#include "bench/support/rss_sampler.h"
#include "tests/backend/support/archive_builder.h"
#include "tests/backend/support/recording_app.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::file_entry;

using bench::RssSampler;

// Fixed seed 7 makes every run see the same bytes, and random bytes barely compress. Whole 8-byte
// words are filled, so for size 20 the first 16 bytes are random and the last 4 stay zero.
std::string noise(size_t size) {
  std::mt19937_64 gen(7);
  std::string out(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// The enumerator order is the value given as range(0) in the Args lists below.
enum class Kind { zip_stored, zip_deflate, tar_xz, seven_zip };

void BM_Extract(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  // range(1) is in MiB: 256 << 20 gives 268435456 bytes.
  const size_t size = static_cast<size_t>(state.range(1)) << 20;
  test::TempDir dir;
  const fs::path archive = dir / "a";
  {
    const std::vector<test::ArchiveEntry> entries = {file_entry("top/bin/big.bin", noise(size)),
                                                     file_entry("top/doc/small.txt", "s")};
    switch (kind) {
      case Kind::zip_stored:
        test::write_zip(archive, entries, test::ZipMethod::stored);
        break;
      case Kind::zip_deflate:
        test::write_zip(archive, entries, test::ZipMethod::deflate);
        break;
      case Kind::tar_xz:
        test::write_archive(archive, entries, test::LibFormat::tar_xz);
        break;
      case Kind::seven_zip:
        test::write_archive(archive, entries, test::LibFormat::seven_zip);
        break;
    }
  }
  RssSampler rss;
  for (auto _ : state) {
    // Each pass unpacks into an empty folder, so earlier output does not change the work.
    fs::remove_all(dir / "out");
    // Both ZIP kinds go to extract_zip; they differ only in how the archive was written.
    Status done = kind == Kind::tar_xz      ? backend::extract_tar_xz(archive, dir / "out")
                  : kind == Kind::seven_zip ? backend::extract_7z(archive, dir / "out")
                                            : backend::extract_zip(archive, dir / "out");
    if (!done) state.SkipWithError(done.error().text().c_str());
  }
  // Only the big entry counts as processed bytes; the one-byte text file is left out.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["rss_growth_MB"] = rss.growth_mb();
  state.counters["entry_MB"] = static_cast<double>(size >> 20);
}
BENCHMARK(BM_Extract)
    ->ArgNames({"kind", "MB"})
    ->Args({static_cast<int>(Kind::zip_stored), 256})
    ->Args({static_cast<int>(Kind::zip_deflate), 64})
    ->Args({static_cast<int>(Kind::tar_xz), 32})
    ->Args({static_cast<int>(Kind::seven_zip), 32})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Download(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  test::LoopbackServer server;
  server.add("/f", test::Route(200, noise(size)));
  test::TempDir dir;
  RssSampler rss;
  // Counts percent reports over all iterations; divided by the iteration count below to give a
  // figure for one download.
  uint64_t reports = 0;
  for (auto _ : state) {
    Status done =
        backend::download_to_file(server.url("/f"), dir / "f", [&](uint64_t) { ++reports; });
    if (!done) state.SkipWithError(done.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  // The server's copy of the body was made before sampling began.
  state.counters["rss_growth_MB"] = rss.growth_mb();
  state.counters["percent_reports_per_download"] =
      static_cast<double>(reports) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Download)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

// A bomb of depth: a ZIP of a few kilobytes whose one file lies `depth` folders deep, unpacked
// in a child that may open as many descriptors as the system allows (and at most 4 GB of memory):
// its wall time, its peak resident memory, and whether it was refused (the bound is 256 levels).
void BM_DepthBomb(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  test::TempDir dir;
  std::string name;
  // Depth 3 gives "d/d/d/" and the entry "d/d/d/f".
  for (int i = 0; i < depth; ++i) name += "d/";
  test::write_zip(dir / "bomb.zip", {file_entry(name + "f", "x")});
  state.counters["archive_KB"] = static_cast<double>(fs::file_size(dir / "bomb.zip")) / 1024.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child raises its descriptor limit to the hard maximum and caps its address space at 4
    // GiB (4 << 30), so how deep it gets is not cut short by the default descriptor limit. It
    // leaves with _exit, 0 on success and 1 on a refused archive.
    if (pid == 0) {
      rlimit files{};
      ::getrlimit(RLIMIT_NOFILE, &files);
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
      const rlimit memory{4ull << 30, 4ull << 30};
      ::setrlimit(RLIMIT_AS, &memory);
      const Status done = backend::extract_zip(dir / "bomb.zip", dir / "out");
      ::_exit(done.ok() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // The time is taken by hand around fork and wait, because the work happens in the child and
    // not in the timed loop.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB; with Iterations(1) each
    // counter holds that one run.
    state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A 1 is set only when the child exited normally with status 1; a child ended by a signal
    // shows up in the next counter instead.
    state.counters["refused"] = WIFEXITED(status) && WEXITSTATUS(status) == 1 ? 1 : 0;
    state.counters["ended_by_signal"] = WIFSIGNALED(status) ? 1 : 0;
    std::error_code ec;
    fs::remove_all(dir / "out", ec);
  }
}
BENCHMARK(BM_DepthBomb)
    ->Arg(256)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(7500)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadPipelineArgs(benchmark::State& state) {
  const nlohmann::json args = {{"video", "/v.mp4"},        {"pdf", "/s.pdf"},
                               {"project_dir", "/p"},      {"language", "en"},
                               {"whisper_model", "large"}, {"gateway_url", "https://g"},
                               {"access_token", "t"},      {"header", nullptr}};
  for (auto _ : state) benchmark::DoNotOptimize(backend::read_pipeline_args(args));
}
BENCHMARK(BM_ReadPipelineArgs);

void BM_ShortCommand(benchmark::State& state) {
  test::TempDir dir;
  // Writes a mapping with 40 slides; slide i starts at i × 1.5 as printed by std::to_string, so
  // slide 2 gets "start":3.000000.
  dir.write(
      "work/mapping.json",
      R"({"intro_seconds":3,"opener_end":4,"outro_start":9,"video_duration":60.0,"slides":[)" +
          [] {
            std::string s;
            for (int i = 1; i <= 40; ++i) {
              s += (i > 1 ? "," : "") + std::string(R"({"index":)") + std::to_string(i) +
                   R"(,"png":"work/slides/s.png","start":)" + std::to_string(i * 1.5) + "}";
            }
            return s;
          }() +
          "]}");
  auto app = std::make_shared<test::RecordingApp>();
  // range(0) picks the command: 0 reads the mapping written above and 1 asks for the runtime
  // status, both given the same arguments.
  const char* name = state.range(0) == 0 ? "read_mapping" : "runtime_status";
  const nlohmann::json args = {{"projectDir", dir.path().string()}};
  for (auto _ : state) {
    backend::dispatch_command(
        name, args, [](backend::Answer a) { benchmark::DoNotOptimize(a); }, app);
  }
  state.SetLabel(name);
}
BENCHMARK(BM_ShortCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vt

BENCHMARK_MAIN();
