/*
 * Wraps ffmpeg runs that write one output file. with_progress_arguments adds the progress options,
 * progress_position turns each out_time_us line on standard output into seconds, and share_of_step
 * turns those seconds into a share of a larger step. run_ffmpeg_for_output ties them together: it
 * opens a PartialOutput, builds the arguments for the partial path, streams the output lines to
 * the position callback and publishes the file only when it exists.
 */
#include "pipeline/render/ffmpeg_run.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "pipeline/render/partial_output.h"
#include "platform/platform.h"

namespace vt {

namespace {

constexpr const char* kOutputMissing = "ffmpeg reported success but {} is missing";
constexpr std::array<const char*, 3> kProgressOptions = {"-progress", "pipe:1", "-nostats"};
constexpr size_t kGlobalOptionsFirst = 2;  // "-y", "-hide_banner"
constexpr std::string_view kOutTimeKey = "out_time_us=";

std::string missing_message(const std::filesystem::path& output) {
  std::string message = kOutputMissing;
  // The template holds "{}", so find never returns npos here.
  message.replace(message.find("{}"), 2, platform::path_to_text(output.filename()));
  return message;
}

}  // namespace

std::vector<std::string> with_progress_arguments(std::vector<std::string> args) {
  // std::min keeps the insertion point inside a list shorter than two; with one argument, the
  // options go after it.
  const auto at =
      args.begin() + static_cast<std::ptrdiff_t>(std::min(kGlobalOptionsFirst, args.size()));
  args.insert(at, kProgressOptions.begin(), kProgressOptions.end());
  return args;
}

std::optional<double> progress_position(std::string_view line) {
  // "out_time_us=1500000" gives 1.5; "out_time_us=N/A" fails from_chars and gives none.
  if (!line.starts_with(kOutTimeKey)) return std::nullopt;
  const std::string_view value = line.substr(kOutTimeKey.size());
  long long micros = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), micros);
  // The end check rejects trailing text such as "12x". A negative value such as "-5" parses;
  // share_of_step clamps it to 0.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return static_cast<double>(micros) / 1e6;
}

PositionCallback share_of_step(double before, double length, double total,
                               const ShareCallback& on_share) {
  // [=] copies on_share and the numbers into the callback, so it stays valid after the caller's
  // arguments are gone.
  return [=](double seconds) {
    // !(total > 0) also catches a NaN total, so a zero or unknown total reports nothing.
    if (!on_share || !(total > 0)) return;
    // With before 10, length 20 and total 40, a position of 25 s is clamped to 20, done is 30 and
    // the share is 0.75.
    const double done = before + std::clamp(seconds, 0.0, std::max(length, 0.0));
    on_share(std::clamp(done / total, 0.0, 1.0));
  };
}

Status run_ffmpeg_for_output(
    const Tools& tools,
    const std::function<std::vector<std::string>(const std::filesystem::path& written)>& args_for,
    const std::filesystem::path& output, const PositionCallback& on_position) {
  VT_ASSIGN_OR_RETURN(PartialOutput partial, PartialOutput::begin(output));
  // args_for gets the partial path, not the output. If this returns early, the PartialOutput
  // destructor removes the partial file.
  VT_TRY(run_tool_stdout_lines(tools.ffmpeg, with_progress_arguments(args_for(partial.path())),
                               [&](std::string_view line) {
                                 if (!on_position) return;
                                 if (auto seconds = progress_position(line)) on_position(*seconds);
                               }));
  // Only a file of this run may pass: the partial file did not exist before it.
  if (!partial.written()) return Error(missing_message(output));
  // Renames the partial file over the output. After this, the destructor leaves the file alone.
  return partial.publish();
}

}  // namespace vt
