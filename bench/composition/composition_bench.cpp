// Building the composition page for decks of growing size, and the placeholder substitution alone.
#include <benchmark/benchmark.h>

#include <string>

#include "pipeline/composition/composition.h"
#include "pipeline/records/records.h"

namespace {

// A lecture of `slides` content slides, one every 30 s, after a title slide.
vt::Mapping deck(int slides) {
  // For 10 content slides, outro_start = 20 + 300 = 320 and video_duration = 350. Slide 1 is the
  // title slide with no start time; content slide i + 2 starts at 20 + 30 × i + 0.123, so the
  // first one starts at 20.123.
  vt::Mapping m;
  m.intro_seconds = 4.2;
  m.opener_end = 20;
  m.outro_start = 20 + 30.0 * slides;
  m.video_duration = m.outro_start + 30;
  m.slides.push_back({1, "work/slides/slide-001.png", "title", std::nullopt});
  for (int i = 0; i < slides; ++i) {
    m.slides.push_back({static_cast<uint32_t>(i + 2),
                        "work/slides/slide-" + std::to_string(i + 2) + ".png", std::nullopt,
                        20 + 30.0 * i + 0.123});
  }
  return m;
}

void BM_CompositionPage(benchmark::State& state) {
  const vt::Mapping mapping = deck(static_cast<int>(state.range(0)));
  const vt::Palette palette{"light", "#3366cc", "#f4f2ec", "#1b1b1b", "#2a4f9e", "#8a8a8a"};
  const vt::Layout l = vt::default_layout();
  const vt::CompositionSettings settings;
  size_t bytes = 0;
  for (auto _ : state) {
    auto page = vt::composition_page(mapping, palette, l, settings);
    // Only the last iteration's page size is kept for the page_bytes counter.
    bytes = page->size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  // Items are the content slides only; the title slide is not counted.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompositionPage)->Arg(10)->Arg(100)->Arg(1000);

void BM_FormatSeconds(benchmark::State& state) {
  double x = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt::format_seconds(x));
    // Stepping by 0.1234 gives each call a different value to format.
    x += 0.1234;
  }
}
BENCHMARK(BM_FormatSeconds);

}  // namespace
