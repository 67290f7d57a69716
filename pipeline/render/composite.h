// The finished video: presenter clip laid into the base video, with the recording's audio.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/composition/geometry.h"
#include "pipeline/core/error.h"
#include "pipeline/render/ffmpeg_run.h"
#include "pipeline/tools/tools.h"

namespace vt {

// The final encode's quality passed by the stage driver.
inline constexpr uint32_t kFinalCrf = 19;

// How the side clip is fitted into the presenter box (3 px inset on every edge).
struct SideFit {
  int64_t inner_x = 0;
  int64_t inner_y = 0;
  int64_t inner_w = 0;
  int64_t inner_h = 0;
  int64_t scaled_w = 0;  // SW
  int64_t scaled_h = 0;  // SH
  int64_t crop_x = 0;    // cx
  int64_t crop_y = 0;    // cy
  bool operator==(const SideFit&) const = default;
};

// Nearest whole number, halves away from zero, saturated to 64 bits; not-a-number gives 0.
int64_t round_to_i64(double value);

// Cover-scales a clip of clip_w × clip_h onto the inner box and crops it there.
SideFit fit_side_clip(const SideBox& box, uint32_t clip_w, uint32_t clip_h);

// The -filter_complex text of the composite.
std::string composite_filter(const Geometry& geometry, const SideFit& fit);

// ffmpeg's 29 arguments of the composite.
std::vector<std::string> composite_arguments(const std::filesystem::path& base,
                                             const std::filesystem::path& side_clip,
                                             const std::filesystem::path& recording,
                                             const Geometry& geometry, const std::string& filter,
                                             const std::filesystem::path& final_video,
                                             uint32_t crf);

// Writes final_video through a partial file (run_ffmpeg_for_output): an earlier final video stays
// whole until the new one is complete. on_share gets the share of the composition's length
// written so far.
Result<std::filesystem::path> composite(const Tools& tools, const std::filesystem::path& base,
                                        const std::filesystem::path& side_clip,
                                        const std::filesystem::path& recording,
                                        const Geometry& geometry,
                                        const std::filesystem::path& final_video, uint32_t crf,
                                        const ShareCallback& on_share = {});

}  // namespace vt
