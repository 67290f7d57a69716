// Resident growth of the sync client while the stand-in service answers with a body at the
// limit (read whole) and with 2 GB bodies (refused while reading), with and without a length.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include "bench/support/rss_sampler.h"
#include "pipeline/slides/image.h"
#include "pipeline/sync/sync.h"
#include "tests/standins/sync_service.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

enum class Answer { at_limit, two_gb_with_length, two_gb_chunked };

void BM_SyncAnswer(benchmark::State& state) {
  // Large buffers in mappings of their own, returned when freed: every case starts from the
  // same resident level, whatever ran before it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const auto kind = static_cast<Answer>(state.range(0));
  test::SyncService service(std::string(VT_STANDINS_DIR) + "/sync_service.py");
  test::TempDir dir;
  const fs::path recording = dir.write("lecture.mp4", "not really a video");
  image::RgbImage slide{64, 36, std::vector<uint8_t>(64 * 36 * 3, 200)};
  std::vector<fs::path> pngs;
  std::vector<std::string> names;
  for (int i = 1; i <= 3; ++i) {
    pngs.push_back(dir / ("slide-" + std::to_string(i) + ".png"));
    names.push_back("work/slides/" + pngs.back().filename().string());
    if (!image::write_png(pngs.back(), slide)) state.SkipWithError("cannot write a slide");
  }
  const double size = kind == Answer::at_limit ? double(kMaxSyncAnswerBytes) : 2e9;
  nlohmann::json answer = {{"pad_to", size}, {"chunked", kind == Answer::two_gb_chunked}};
  const GatewayConfig gateway{service.base_url(), "token", "0.1.0"};

  bench::RssSampler rss;
  bool refused = false;
  for (auto _ : state) {
    service.queue(answer);
    Result<Mapping> mapping = sync_slides(gateway, recording, 60, {}, pngs, names);
    refused = !mapping;
    if (refused != (kind != Answer::at_limit)) state.SkipWithError("unexpected outcome");
  }
  state.counters["rss_growth_MB"] = rss.growth_mb();
  state.counters["answer_MB"] = size / 1048576.0;
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_SyncAnswer)
    ->ArgName("answer")
    ->Arg(static_cast<int>(Answer::at_limit))
    ->Arg(static_cast<int>(Answer::two_gb_with_length))
    ->Arg(static_cast<int>(Answer::two_gb_chunked))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace vt

BENCHMARK_MAIN();
