// Throughput of the text helpers and of the runners (process start, line splitting).
#include <benchmark/benchmark.h>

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
