// Reading a 10 MB transcript with word timestamps: the record reader against a generic parse
// with nlohmann::json (and our own reader building a generic value), on the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "pipeline/json/json.h"
#include "pipeline/records/records.h"

namespace {

// make_transcript appends whole segments until the text reaches this size, so the finished text
// ends a little past it, plus the closing "]}".
constexpr size_t kTargetBytes = 10 * 1024 * 1024;

// A transcript in the speech-recognition tool's shape: segments with extra keys and a "words"
// array with per-word timestamps.
std::string make_transcript() {
  static const char* const kWords[] = {"the",   "lecture", "covers", "entropy", "and",
                                       "its",   "limits",  "über",   "naïve",   "models",
                                       "today", "we",      "see",    "why"};
  std::string out = "{\"language\":\"en\",\"duration\":3600.0,\"segments\":[";
  // A running clock shared by all segments: each word adds 0.37 s, so a segment spans 12 × 0.37 =
  // 4.44 s and the next one starts where it ended.
  double t = 0;
  for (int segment = 0; out.size() < kTargetBytes; ++segment) {
    if (segment > 0) out += ',';
    std::string text;
    std::string words;
    double start = t;
    for (int w = 0; w < 12; ++w) {
      // The start word rotates by 7 per segment: segment 0 opens with "the", segment 1 with
      // "über", segment 2 with "the" again, so the multibyte UTF-8 words appear throughout.
      const char* word = kWords[(segment * 7 + w) % 14];
      text += ' ';
      text += word;
      if (w > 0) words += ',';
      // Each word keeps a leading space, and its end is start + 0.31, leaving a 0.06 s gap before
      // the next word.
      words += "{\"word\":\" " + std::string(word) + "\",\"start\":" + vt::json::number_text(t) +
               ",\"end\":" + vt::json::number_text(t + 0.31) + ",\"probability\":0.9871}";
      t += 0.37;
    }
    // The segment's start is its first word's start, and its end is the clock after the last word.
    // The tokens and score keys are fixed filler that every reader must get through.
    out += "{\"id\":" + std::to_string(segment) +
           ",\"seek\":0,\"start\":" + vt::json::number_text(start) +
           ",\"end\":" + vt::json::number_text(t) + ",\"text\":\"" + text +
           "\",\"tokens\":[50364,264,7991,50464],\"temperature\":0.0," +
           "\"avg_logprob\":-0.21,\"compression_ratio\":1.43,\"no_speech_prob\":0.01,\"words\":[" +
           words + "]}";
  }
  out += "]}";
  return out;
}

// The function-local static builds the text once, on the first call before any timing loop, and
// every benchmark then shares it, so generation is never timed.
const std::string& transcript_text() {
  static const std::string text = make_transcript();
  return text;
}

void BM_ReadTranscriptFile(benchmark::State& state) {
  const std::string& text = transcript_text();
  size_t segments = 0;
  for (auto _ : state) {
    auto transcript = vt::read_transcript_file(text);
    if (!transcript.ok()) state.SkipWithError(transcript.error().text().c_str());
    segments = transcript->segments.size();
    benchmark::DoNotOptimize(segments);
  }
  // Throughput is counted in input bytes, so all three readers of the same text compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Counters report the segment count from the last iteration and the input size in decimal
  // megabytes.
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = transcript_text();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseToValue(benchmark::State& state) {
  const std::string& text = transcript_text();
  for (auto _ : state) {
    auto value = vt::json::parse(text);
    if (!value.ok()) state.SkipWithError(value.error().text().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_WriteTranscript(benchmark::State& state) {
  // Reading happens once, outside the loop, so only serialization is timed.
  auto transcript = vt::read_transcript_file(transcript_text());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = vt::transcript_to_json(*transcript);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Unlike the readers, throughput here is counted in output bytes, which need not equal the
  // input's length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_ReadTranscriptFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseToValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTranscript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
