/*
 * Lays the side clip over the base video inside the side box and adds the recording's audio to
 * produce the final video. fit_side_clip scales the clip so it covers the box's inner area and
 * works out the crop. composite_filter writes that fit and the side clip's time window into an
 * ffmpeg filter graph. composite_arguments wraps the graph into the full command, and composite
 * probes the clip's size and runs the command through a partial output.
 */
#include "pipeline/render/composite.h"

#include <cmath>
#include <limits>

#include "pipeline/core/fs.h"
#include "pipeline/core/text.h"
#include "platform/platform.h"

namespace vt {

namespace {

// Pixels trimmed from each edge of the side box, so the inner area is 6 smaller in each direction.
constexpr int64_t kInset = 3;
// The vertical crop is always centred; the horizontal crop follows the box's objpos_x.
constexpr double kCropCentreY = 0.5;

}  // namespace

// std::round rounds halves away from zero. NaN becomes 0, and results at or beyond the int64 range
// saturate, since the cast of such a value would be undefined.
int64_t round_to_i64(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

SideFit fit_side_clip(const SideBox& box, uint32_t clip_w, uint32_t clip_h) {
  SideFit fit;
  fit.inner_x = box.x + kInset;
  fit.inner_y = box.y + kInset;
  fit.inner_w = box.w - 2 * kInset;
  fit.inner_h = box.h - 2 * kInset;
  const double sw = clip_w;
  const double sh = clip_h;
  // fmax takes the other ratio when one is not a number.
  const double s =
      std::fmax(static_cast<double>(fit.inner_w) / sw, static_cast<double>(fit.inner_h) / sh);
  // Taking the larger ratio makes the scaled clip cover the inner box and overshoot on one axis. A
  // 1920x1080 clip in a 474x714 inner box gives s = max(0.247, 0.661) = 0.661, so the clip is
  // scaled to 1269x714.
  fit.scaled_w = round_to_i64(sw * s);
  fit.scaled_h = round_to_i64(sh * s);
  // The horizontal overshoot is split by objpos_x. In the example with objpos_x 0.43, crop_x =
  // round(795 * 0.43) = 342, and crop_y = 0.
  fit.crop_x = round_to_i64(static_cast<double>(fit.scaled_w - fit.inner_w) * box.objpos_x);
  fit.crop_y = round_to_i64(static_cast<double>(fit.scaled_h - fit.inner_h) * kCropCentreY);
  return fit;
}

// setpts moves the side clip to start at side_start, and enable shows the overlay only between
// side_start and side_end. shortest=0 with eof_action=pass keeps the base video running once the
// side clip ends.
std::string composite_filter(const Geometry& geometry, const SideFit& fit) {
  const std::string start = seconds_arg(geometry.side_start);
  const std::string end = seconds_arg(geometry.side_end);
  return "[1:v]scale=" + std::to_string(fit.scaled_w) + ":" + std::to_string(fit.scaled_h) +
         ",crop=" + std::to_string(fit.inner_w) + ":" + std::to_string(fit.inner_h) + ":" +
         std::to_string(fit.crop_x) + ":" + std::to_string(fit.crop_y) + ",setpts=PTS+" + start +
         "/TB[sd];[0:v][sd]overlay=" + std::to_string(fit.inner_x) + ":" +
         std::to_string(fit.inner_y) + ":enable='between(t," + start + "," + end +
         ")':shortest=0:eof_action=pass,format=yuv420p[v]";
}

std::vector<std::string> composite_arguments(const std::filesystem::path& base,
                                             const std::filesystem::path& side_clip,
                                             const std::filesystem::path& recording,
                                             const Geometry& geometry, const std::string& filter,
                                             const std::filesystem::path& final_video,
                                             uint32_t crf) {
  // Input 2 is the recording, delayed by geometry.intro through -itsoffset, so its audio starts
  // that many seconds in. Only its audio is mapped (2:a); the video comes from the filter's [v]
  // output.
  return {"-y",
          "-hide_banner",
          "-i",
          platform::path_to_text(base),
          "-i",
          platform::path_to_text(side_clip),
          "-itsoffset",
          seconds_arg(geometry.intro),
          "-i",
          platform::path_to_text(recording),
          "-filter_complex",
          filter,
          "-map",
          "[v]",
          "-map",
          "2:a",
          "-c:v",
          "libx264",
          "-preset",
          "fast",
          "-crf",
          std::to_string(crf),
          "-c:a",
          "aac",
          "-b:a",
          "192k",
          "-movflags",
          "+faststart",
          platform::path_to_text(final_video)};
}

Result<std::filesystem::path> composite(const Tools& tools, const std::filesystem::path& base,
                                        const std::filesystem::path& side_clip,
                                        const std::filesystem::path& recording,
                                        const Geometry& geometry,
                                        const std::filesystem::path& final_video, uint32_t crf,
                                        const ShareCallback& on_share) {
  VT_TRY(create_dir_all(final_video.parent_path()));
  // size holds the side clip's width (first) and height (second), which fit_side_clip needs.
  VT_ASSIGN_OR_RETURN(auto size, probe_dimensions(tools.ffprobe, side_clip));
  const SideFit fit = fit_side_clip(geometry.side_box, size.first, size.second);
  const std::string filter = composite_filter(geometry, fit);
  // The output lasts as long as the base video, which is the composition's length.
  VT_TRY(run_ffmpeg_for_output(
      tools,
      [&](const std::filesystem::path& written) {
        return composite_arguments(base, side_clip, recording, geometry, filter, written, crf);
      },
      final_video, share_of_step(0, geometry.total, geometry.total, on_share)));
  return final_video;
}

}  // namespace vt
