// Resident growth of the sync client while the stand-in service answers with a body at the
// limit (read whole) and with 2 GB bodies (refused while reading), with and without a length;
// time and resident growth of writing a large request body.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// A deck of `slides` thumbnails of 400 KB each and a lecture's transcript of 3,000 segments,
// already held as the request, written into its body.
void BM_SyncRequestBody(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const auto slides = static_cast<uint32_t>(state.range(0));
  const std::string thumbnail(400 * 1024, 'A');
  std::vector<TranscriptSegment> transcript;
  for (int i = 0; i < 3000; ++i) {
    transcript.push_back(
        {i * 0.6, i * 0.6 + 0.55, "and this is what the slide shows, line " + std::to_string(i)});
  }
  double growth = 0;
  size_t body_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SyncRequest request{std::string(64, 'f'), 1805.25, transcript, {}};
    for (uint32_t i = 1; i <= slides; ++i) request.slides.push_back({i, thumbnail});
    state.ResumeTiming();
    bench::RssSampler rss;
    body_size = sync_request_body(std::move(request)).size();
    growth = std::max(growth, rss.growth_mb());
  }
  state.counters["thumbnails_MB"] = slides * 400.0 / 1024;
  state.counters["body_MB"] = double(body_size) / 1048576.0;
  state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(BM_SyncRequestBody)
    ->ArgName("slides")
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace vt

BENCHMARK_MAIN();
