// Writing a stored record: the replacement through a synced temporary file against writing the
// file in place (truncate, write, close, no sync), for a mapping-sized and a transcript-sized
// record. Files go to the system's temporary folder (VT_BENCH_DIR overrides it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pipeline/core/fs.h"

namespace {

namespace fs = std::filesystem;

fs::path bench_folder() {
  const char* dir = std::getenv("VT_BENCH_DIR");
  fs::path folder = (dir != nullptr ? fs::path(dir) : fs::temp_directory_path()) / "vt-bench-write";
  fs::create_directories(folder);
  return folder;
}

void BM_ReplaceRecord(benchmark::State& state) {
  const std::string bytes(size_t(state.range(0)), 'x');
  const fs::path file = bench_folder() / "record.json";
  for (auto _ : state) {
    if (!vt::write_file(file, bytes).ok()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_TruncateInPlace(benchmark::State& state) {
  const std::string bytes(size_t(state.range(0)), 'x');
  const fs::path file = bench_folder() / "record.json";
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ReplaceRecord)->Arg(3 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruncateInPlace)->Arg(3 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
