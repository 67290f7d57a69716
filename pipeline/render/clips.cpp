#include "pipeline/render/clips.h"

#include "pipeline/core/fs.h"
#include "pipeline/core/text.h"
#include "platform/platform.h"

namespace vt {

namespace {

constexpr const char* kOutputMissing = "ffmpeg reported success but {} is missing";

}  // namespace

Status run_ffmpeg_for_output(const Tools& tools, const std::vector<std::string>& args,
                             const std::filesystem::path& output) {
  VT_TRY(remove_if_present(output));
  VT_TRY(run_tool(tools.ffmpeg, args));
  std::error_code ec;
  if (!std::filesystem::exists(output, ec)) {
    std::string message = kOutputMissing;
    message.replace(message.find("{}"), 2, platform::path_to_text(output.filename()));
    return Error(message);
  }
  return {};
}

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

Result<PresenterClips> cut_segments(const Tools& tools, const std::filesystem::path& recording,
                                    const Mapping& mapping, const std::filesystem::path& hf,
                                    uint32_t fps) {
  const std::filesystem::path assets = hf / "assets";
  VT_TRY(create_dir_all(assets));

  const PresenterClips clips{assets / kOpenClipName, assets / kSideClipName, assets / kOutClipName};
  const std::vector<std::string> encoding = clip_encoding_arguments(fps);
  const std::vector<std::vector<std::string>> seeks = clip_seek_arguments(mapping);
  const std::filesystem::path outputs[] = {clips.open_clip, clips.side_clip, clips.out_clip};
  for (size_t i = 0; i < seeks.size(); ++i) {
    VT_TRY(run_ffmpeg_for_output(tools, clip_arguments(seeks[i], recording, encoding, outputs[i]),
                                 outputs[i]));
  }
  return clips;
}

}  // namespace vt
