/*
 * Cuts the recording into three presenter clips (opener, side and closing) at the mapping's
 * opener_end and outro_start marks. clip_seek_arguments, clip_encoding_arguments and
 * clip_arguments together build one ffmpeg argument list per clip. cut_segments runs those lists
 * in order, each one writing its own output, and it uses clip_lengths to weight the progress it
 * reports. The seek list, the output list and the length list each hold three entries in the same
 * order, so index i picks the matching seek, output and length.
 */
#include "pipeline/render/clips.h"

#include <algorithm>

#include "pipeline/core/fs.h"
#include "pipeline/core/text.h"
#include "platform/platform.h"

namespace vt {

// Keyframes land exactly every fps frames, for example every 24 frames at 24 fps: -g and
// -keyint_min both equal fps, and -sc_threshold 0 turns off extra keyframes at scene cuts.
std::vector<std::string> clip_encoding_arguments(uint32_t fps) {
  const std::string rate = std::to_string(fps);
  // clang-format off
  return {"-c:v", "libx264",
          "-preset", "fast",
          "-crf", std::to_string(kClipCrf),
          "-r", rate,
          "-g", rate,
          "-keyint_min", rate,
          "-sc_threshold", "0",
          "-pix_fmt", "yuv420p",
          "-an",
          "-movflags", "+faststart"};
  // clang-format on
}

// clip_arguments places these before -i, so they seek in the input. For marks 12 and 300, the side
// clip gets -ss 12 -t 288.
std::vector<std::vector<std::string>> clip_seek_arguments(const Mapping& mapping) {
  return {
      {"-ss", "0", "-t", seconds_arg(mapping.opener_end)},
      {"-ss", seconds_arg(mapping.opener_end), "-t",
       seconds_arg(mapping.outro_start - mapping.opener_end)},
      // The closing clip runs to the end of the recording.
      {"-ss", seconds_arg(mapping.outro_start)},
  };
}

std::vector<std::string> clip_arguments(const std::vector<std::string>& seek,
                                        const std::filesystem::path& recording,
                                        const std::vector<std::string>& encoding,
                                        const std::filesystem::path& output) {
  std::vector<std::string> args = {"-y", "-hide_banner", "-loglevel", "error"};
  args.insert(args.end(), seek.begin(), seek.end());
  args.push_back("-i");
  args.push_back(platform::path_to_text(recording));
  args.insert(args.end(), encoding.begin(), encoding.end());
  args.push_back(platform::path_to_text(output));
  return args;
}

// Negative spans are clamped to zero: with opener_end 12 and outro_start 10, the side length is 0
// and not -2.
std::vector<double> clip_lengths(const Mapping& mapping) {
  return {std::max(mapping.opener_end, 0.0),
          std::max(mapping.outro_start - mapping.opener_end, 0.0),
          std::max(mapping.video_duration - mapping.outro_start, 0.0)};
}

Result<PresenterClips> cut_segments(const Tools& tools, const std::filesystem::path& recording,
                                    const Mapping& mapping, const std::filesystem::path& hf,
                                    uint32_t fps, const ShareCallback& on_share) {
  VT_TRY(create_dir_all(composition_path(hf, ProjectEntry::assets_folder)));

  const PresenterClips clips{composition_path(hf, ProjectEntry::open_clip),
                             composition_path(hf, ProjectEntry::side_clip),
                             composition_path(hf, ProjectEntry::out_clip)};
  const std::vector<std::string> encoding = clip_encoding_arguments(fps);
  const std::vector<std::vector<std::string>> seeks = clip_seek_arguments(mapping);
  const std::filesystem::path outputs[] = {clips.open_clip, clips.side_clip, clips.out_clip};
  const std::vector<double> lengths = clip_lengths(mapping);
  // total is the sum of the three lengths, and before is the length already cut. share_of_step
  // gets both, so each clip reports its own slice of the whole: lengths 12, 288 and 30 give the
  // side clip the slice from 12 to 300 of 330.
  double total = 0;
  for (double length : lengths) total += length;
  double before = 0;
  for (size_t i = 0; i < seeks.size(); ++i) {
    VT_TRY(run_ffmpeg_for_output(
        tools,
        [&](const std::filesystem::path& written) {
          return clip_arguments(seeks[i], recording, encoding, written);
        },
        outputs[i], share_of_step(before, lengths[i], total, on_share)));
    // before grows only after a clip succeeds. A failure returns at VT_TRY, and no later clip is
    // cut.
    before += lengths[i];
  }
  return clips;
}

}  // namespace vt
