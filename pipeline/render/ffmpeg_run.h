// ffmpeg runs that write one output file through a partial file and report their position.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/tools/tools.h"

namespace vt {

// The share of a step's work done, from 0 to 1; called on the job's thread.
using ShareCallback = std::function<void(double share)>;
// The output position in seconds that ffmpeg has reached.
using PositionCallback = std::function<void(double seconds)>;

// `args` with ffmpeg's progress options "-progress", "pipe:1", "-nostats" after its first two
// ("-y", "-hide_banner"): ffmpeg writes its position to standard output as key=value lines and
// no stats line to standard error.
std::vector<std::string> with_progress_arguments(std::vector<std::string> args);

// The output position in seconds of a progress line "out_time_us=…"; none for every other line,
// also while ffmpeg has no position yet ("N/A").
std::optional<double> progress_position(std::string_view line);

// Positions of an output of `length` seconds as shares of a step of `total` seconds, of which
// `before` seconds were done before it; positions beyond the output's length count as its end.
PositionCallback share_of_step(double before, double length, double total,
                               const ShareCallback& on_share);

// Runs ffmpeg with the progress options and args_for(partial file) to write `output` through a
// partial file, handing each position to on_position. The partial file is put in place of
// `output` only when ffmpeg succeeded and wrote it; until then an earlier `output` stays as it
// is. Success without the file: "ffmpeg reported success but {output's file name} is missing".
Status run_ffmpeg_for_output(
    const Tools& tools,
    const std::function<std::vector<std::string>(const std::filesystem::path& written)>& args_for,
    const std::filesystem::path& output, const PositionCallback& on_position = {});

}  // namespace vt
