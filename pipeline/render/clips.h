// The three presenter clips cut from the lecture recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/records/records.h"
#include "pipeline/tools/tools.h"

namespace vt {

struct PresenterClips {
  std::filesystem::path open_clip;  // hf/assets/th_open.mp4
  std::filesystem::path side_clip;  // hf/assets/th_side.mp4
  std::filesystem::path out_clip;   // hf/assets/th_out.mp4
};

inline constexpr const char* kOpenClipName = "th_open.mp4";
inline constexpr const char* kSideClipName = "th_side.mp4";
inline constexpr const char* kOutClipName = "th_out.mp4";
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

// Runs ffmpeg (run_tool) to write `output`. An earlier file there is removed first, so that a run
// that ends with success without writing it fails with "ffmpeg reported success but {file name}
// is missing" instead of passing on the old file.
Status run_ffmpeg_for_output(const Tools& tools, const std::vector<std::string>& args,
                             const std::filesystem::path& output);

// Cuts th_open.mp4, th_side.mp4 and th_out.mp4 into hf/assets at the mapping's two marks.
Result<PresenterClips> cut_segments(const Tools& tools, const std::filesystem::path& recording,
                                    const Mapping& mapping, const std::filesystem::path& hf,
                                    uint32_t fps);

}  // namespace vt
