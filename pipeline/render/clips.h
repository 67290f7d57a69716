// The three presenter clips cut from the lecture recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/records/records.h"
#include "pipeline/render/ffmpeg_run.h"
#include "pipeline/tools/tools.h"

namespace vt {

struct PresenterClips {
  std::filesystem::path open_clip;  // hf/assets/th_open.mp4
  std::filesystem::path side_clip;  // hf/assets/th_side.mp4
  std::filesystem::path out_clip;   // hf/assets/th_out.mp4
};

// The presenter clips' encoder quality (the composite uses its own).
inline constexpr uint32_t kClipCrf = 20;

// The 19 video-only encoding arguments shared by the three clips.
std::vector<std::string> clip_encoding_arguments(uint32_t fps);

// Seek arguments of the opener, side and closing clips, in cutting order.
std::vector<std::vector<std::string>> clip_seek_arguments(const Mapping& mapping);

// The whole ffmpeg argument list of one clip.
std::vector<std::string> clip_arguments(const std::vector<std::string>& seek,
                                        const std::filesystem::path& recording,
                                        const std::vector<std::string>& encoding,
                                        const std::filesystem::path& output);

// The lengths in seconds of the opener, side and closing clips (the closing one up to the
// mapping's video_duration), none below zero.
std::vector<double> clip_lengths(const Mapping& mapping);

// Cuts th_open.mp4, th_side.mp4 and th_out.mp4 into hf/assets at the mapping's two marks, each
// through a partial file (run_ffmpeg_for_output), handing on_share the share of the three clips'
// whole length written so far.
Result<PresenterClips> cut_segments(const Tools& tools, const std::filesystem::path& recording,
                                    const Mapping& mapping, const std::filesystem::path& hf,
                                    uint32_t fps, const ShareCallback& on_share = {});

}  // namespace vt
