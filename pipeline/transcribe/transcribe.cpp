/*
 * Runs the whisper tool on a recording and turns its JSON output into transcript segments.
 * transcribe_audio creates the output folder and runs the tool through run_whisper with no device.
 * If that run fails, mentions_gpu_failure inspects the output tail: a GPU-looking failure triggers
 * one rerun with device "cpu", and any other failure becomes an error quoting output_tail. After a
 * successful run, find_transcript_json picks the file and read_transcript parses it, rejecting an
 * empty segment list.
 */
#include "pipeline/transcribe/transcribe.h"

#include <array>
#include <system_error>

#include "pipeline/core/fs.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Matched as substrings against the lower-cased tail, so every entry must itself be lower case; a
// single hit anywhere in the tail counts.
constexpr std::array<std::string_view, 5> kGpuFailureWords = {"cublas", "cudnn", "cuda",
                                                              "out of memory", "device-side"};
// How many trailing lines of tool output an error message quotes.
constexpr size_t kErrorTailLines = 12;
constexpr const char* kCpuDevice = "cpu";

// Builds the argument list with whisper_args and streams each output line to on_line; the third
// argument of run_tool_streaming is passed as none here.
Result<StreamedRun> run_whisper(const Tools& tools, const fs::path& recording,
                                const fs::path& output_dir, const WhisperOptions& options,
                                const std::optional<std::string>& device,
                                const LineCallback& on_line) {
  return run_tool_streaming(tools.whisper, whisper_args(recording, output_dir, options, device),
                            std::nullopt, on_line);
}

}  // namespace

std::vector<std::string> whisper_args(const fs::path& recording, const fs::path& output_dir,
                                      const WhisperOptions& options,
                                      const std::optional<std::string>& device) {
  // The recording path goes first as a positional argument, and word timestamps and JSON output
  // are requested on every run; the optional flags below are added only when set.
  std::vector<std::string> args = {platform::path_to_text(recording),
                                   "--model",
                                   options.model,
                                   "--task",
                                   "transcribe",
                                   "--word_timestamps",
                                   "true",
                                   "--output_format",
                                   "json",
                                   "--output_dir",
                                   platform::path_to_text(output_dir)};
  if (options.language) {
    args.push_back("--language");
    args.push_back(*options.language);
  }
  if (device) {
    args.push_back("--device");
    args.push_back(*device);
  }
  return args;
}

// Splits on '\n' and keeps the last kErrorTailLines pieces. A trailing newline adds no empty
// piece, because the loop stops once start reaches the end, but leading and inner blank lines are
// kept. Example: "a\nb\n" gives pieces "a" and "b", and the result is "a\nb"; an empty tail gives
// "".
std::string output_tail(std::string_view tail) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find('\n', start);
    if (end == std::string_view::npos) end = tail.size();
    lines.push_back(tail.substr(start, end - start));
    start = end + 1;
  }
  // With 20 pieces, first is 8, so pieces 8 to 19 (12 of them) are joined; with 12 or fewer, all
  // are kept.
  size_t first = lines.size() > kErrorTailLines ? lines.size() - kErrorTailLines : 0;
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

bool mentions_gpu_failure(std::string_view tail) {
  // Lower-casing makes the match case-insensitive, so "CUDA error" and "Out Of Memory" both count.
  std::string lower = platform::ascii_lower(tail);
  for (std::string_view word : kGpuFailureWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

Result<fs::path> find_transcript_json(const fs::path& output_dir, const fs::path& recording) {
  fs::path expected = output_dir / recording.stem();
  expected += ".json";
  // The expected name wins without any timestamp comparison; the folder scan runs only when it is
  // absent.
  if (path_exists(expected)) return expected;

  std::error_code ec;
  fs::directory_iterator it(output_dir, ec);
  if (ec) return error_from(ec);
  std::optional<fs::path> best;
  fs::file_time_type best_time;
  // increment(ec) reports a failed step through ec instead of throwing; the check at the top of
  // the body catches it before the next candidate is read.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return error_from(ec);
    const fs::path& candidate = it->path();
    // The extension is compared exactly, so ".JSON" files are skipped.
    if (candidate.extension() != ".json") continue;
    fs::file_time_type time = fs::last_write_time(candidate, ec);
    if (ec) return error_from(ec);
    // Only a strictly newer time replaces the best, so among equal times the first one the
    // iterator yields is kept; directory iteration order is unspecified.
    if (!best || time > best_time) {
      best = candidate;
      best_time = time;
    }
  }
  // A failed last increment can end the loop before the body sees ec, so the error is checked once
  // more here.
  if (ec) return error_from(ec);
  if (!best) return Error("no transcript JSON produced in " + platform::path_to_text(output_dir));
  return *best;
}

Result<std::vector<TranscriptSegment>> read_transcript(const fs::path& path) {
  Result<std::string> text = read_text_file(path);
  if (!text) {
    return std::move(text).take_error().context("cannot read transcript " +
                                                platform::path_to_text(path));
  }
  Result<TranscriptFile> file = read_transcript_file(*text);
  if (!file) return std::move(file).take_error().context("transcript JSON has unexpected shape");
  // This check is what keeps the header's promise that the returned list is never empty.
  if (file->segments.empty()) {
    return Error("transcript has no segments \u2014 is the audio silent?");
  }
  return std::move(file->segments);
}

Result<std::vector<TranscriptSegment>> transcribe_audio(const Tools& tools,
                                                        const fs::path& recording,
                                                        const fs::path& output_dir,
                                                        const WhisperOptions& options,
                                                        const LineCallback& on_line) {
  // The folder must exist before the tool writes into it.
  VT_TRY(create_dir_all(output_dir));
  VT_ASSIGN_OR_RETURN(StreamedRun first,
                      run_whisper(tools, recording, output_dir, options, std::nullopt, on_line));
  if (!first.success) {
    if (!mentions_gpu_failure(first.tail)) {
      return Error("transcription failed:\n" + output_tail(first.tail));
    }
    // Reported through on_line before the retry starts, so the message lands between the two runs'
    // streamed lines.
    on_line(kGpuRetryMessage);
    // The retry writes into the same output folder, and its failure is reported with the second
    // run's tail only.
    VT_ASSIGN_OR_RETURN(StreamedRun second, run_whisper(tools, recording, output_dir, options,
                                                        std::string(kCpuDevice), on_line));
    if (!second.success) {
      return Error("transcription failed on both GPU and CPU:\n" + output_tail(second.tail));
    }
  }
  // Reached after either a successful first run or a successful CPU retry.
  VT_ASSIGN_OR_RETURN(fs::path json, find_transcript_json(output_dir, recording));
  return read_transcript(json);
}

}  // namespace vt
