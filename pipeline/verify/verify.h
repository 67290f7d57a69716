// Checks the finished video against the recording and returns the verdict.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/composition/geometry.h"
#include "pipeline/core/error.h"
#include "pipeline/tools/tools.h"
#include "pipeline/verify/report.h"

namespace vt {

// ffmpeg's 13 arguments that grab one frame of the side box at `time`.
std::vector<std::string> frame_grab_arguments(double time, const std::filesystem::path& final_video,
                                              const SideBox& box,
                                              const std::filesystem::path& frame);

// ffmpeg's 16 arguments comparing 15 frames of the recording at `source_time` with the side clip
// at `clip_time`.
std::vector<std::string> ssim_arguments(double source_time, const std::filesystem::path& recording,
                                        double clip_time, const std::filesystem::path& side_clip);

// Population standard deviation of the grey levels of a PNG file.
Result<double> png_grey_std(const std::filesystem::path& png);

Result<VerifyReport> verify(const Tools& tools, const std::filesystem::path& final_video,
                            const std::filesystem::path& recording, const Geometry& geometry,
                            const std::optional<std::filesystem::path>& side_clip);

}  // namespace vt
