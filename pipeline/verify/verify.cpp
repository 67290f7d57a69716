/*
 * Runs the three checks of a finished video with ffmpeg and ffprobe and gathers them into a
 * VerifyReport. verify first matches the silences of the recording and the final video. It then
 * grabs three side-box frames, each into its own throwaway folder, and measures their grey spread.
 * Only when a side clip is given does it score three SSIM comparisons. Any tool or file error
 * aborts the whole report, and the overall pass requires every check that ran to pass.
 */
#include "pipeline/verify/verify.h"

#include <random>

#include "pipeline/core/fs.h"
#include "pipeline/core/text.h"
#include "pipeline/slides/image.h"
#include "pipeline/verify/checks.h"
#include "pipeline/verify/silences.h"
#include "platform/platform.h"

namespace vt {

namespace {

constexpr const char* kFrameName = "f.png";
constexpr const char* kTempPrefix = "vt-verify-";
// Number of random names tried before giving up with file_exists.
constexpr int kTempAttempts = 16;

// A fresh, uniquely named folder under the system's temporary folder, removed with its
// contents when released.
class TempDir {
 public:
  // create_directory returns false with no error when the name is already taken, so the loop draws
  // a new random name; a real error ends it at once.
  static Result<TempDir> create() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return error_from(ec);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
      char name[32];
      // The 10-character prefix plus 16 hex digits and the terminator need 27 bytes, which fit in
      // 32.
      std::snprintf(name, sizeof name, "%s%016llx", kTempPrefix,
                    static_cast<unsigned long long>(random()));
      std::filesystem::path path = base / platform::path_from_text(name);
      if (std::filesystem::create_directory(path, ec)) return TempDir(std::move(path));
      if (ec) return error_from(ec);
    }
    return error_from(std::make_error_code(std::errc::file_exists));
  }

  // The source's path is cleared so its destructor removes nothing, leaving the new owner as the
  // only one that deletes the folder.
  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  // Assignment is deleted, so a TempDir can be moved into a Result but never reassigned.
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Removal errors are swallowed into ec because a destructor has no way to report them.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

Result<double> grab_side_box_std(const Tools& tools, double time,
                                 const std::filesystem::path& final_video, const SideBox& box) {
  // The folder and the frame in it are deleted when dir goes out of scope, after png_grey_std has
  // read the file.
  VT_ASSIGN_OR_RETURN(TempDir dir, TempDir::create());
  const std::filesystem::path frame = dir.path() / platform::path_from_text(kFrameName);
  VT_TRY(run_tool(tools.ffmpeg, frame_grab_arguments(time, final_video, box, frame)));
  return png_grey_std(frame);
}

}  // namespace

std::vector<std::string> frame_grab_arguments(double time, const std::filesystem::path& final_video,
                                              const SideBox& box,
                                              const std::filesystem::path& frame) {
  // "-ss" placed before "-i" seeks the input, "-y" lets ffmpeg overwrite the output, and the crop
  // keeps only the side box.
  return {"-y",
          "-hide_banner",
          "-loglevel",
          "error",
          "-ss",
          seconds_arg(time),
          "-i",
          platform::path_to_text(final_video),
          "-frames:v",
          "1",
          "-vf",
          side_box_crop(box),
          platform::path_to_text(frame)};
}

std::vector<std::string> ssim_arguments(double source_time, const std::filesystem::path& recording,
                                        double clip_time, const std::filesystem::path& side_clip) {
  // Each input is seeked on its own, so recording frames from source_time are compared with clip
  // frames from clip_time; the ssim summary with its "All:" score goes to the log that verify
  // reads.
  return {"-hide_banner",
          "-ss",
          seconds_arg(source_time),
          "-i",
          platform::path_to_text(recording),
          "-ss",
          seconds_arg(clip_time),
          "-i",
          platform::path_to_text(side_clip),
          "-lavfi",
          "[0:v][1:v]ssim",
          "-frames:v",
          kSsimFrames,
          "-f",
          "null",
          "-"};
}

Result<double> png_grey_std(const std::filesystem::path& png) {
  // The stored 8-bit samples: the decoder applies no gamma or colour transform, although ffmpeg
  // tags the grabs of a bt709 video with gAMA and cHRM chunks.
  VT_ASSIGN_OR_RETURN(image::RgbImage frame, image::open_rgb(png));
  std::vector<uint8_t> grey;
  grey.reserve(frame.pixels.size() / 3);
  // Steps over whole RGB triplets; a trailing partial triplet is ignored.
  for (size_t i = 0; i + 2 < frame.pixels.size(); i += 3) {
    grey.push_back(grey_level(frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2]));
  }
  return grey_std(grey);
}

Result<VerifyReport> verify(const Tools& tools, const std::filesystem::path& final_video,
                            const std::filesystem::path& recording, const Geometry& geometry,
                            const std::optional<std::filesystem::path>& side_clip) {
  VerifyReport report;

  // The recording's duration bounds which source silences matched_offsets uses.
  VT_ASSIGN_OR_RETURN(double duration, probe_duration(tools.ffprobe, recording));
  VT_ASSIGN_OR_RETURN(std::vector<double> final_starts, detect_silences(tools.ffmpeg, final_video));
  VT_ASSIGN_OR_RETURN(std::vector<double> source_starts, detect_silences(tools.ffmpeg, recording));
  report.audio = audio_check(matched_offsets(source_starts, final_starts, duration, geometry.intro),
                             geometry.intro);

  std::array<double, 3> stds{};
  const std::array<double, 3> probes = presence_probe_times(geometry);
  // Probes run one after another, and the first failed grab returns its error, discarding the
  // earlier results.
  for (size_t i = 0; i < probes.size(); ++i) {
    VT_ASSIGN_OR_RETURN(stds[i],
                        grab_side_box_std(tools, probes[i], final_video, geometry.side_box));
  }
  report.side_presence = presence_check(stds);

  if (side_clip) {
    const SsimMoment moment = ssim_moment(geometry);
    const std::array<double, 3> candidates = ssim_candidates(moment.predicted);
    std::array<double, 3> scores{};
    for (size_t i = 0; i < candidates.size(); ++i) {
      // Each candidate shifts only the recording's start; clip_time stays the same for all three
      // runs.
      VT_ASSIGN_OR_RETURN(
          std::string log,
          run_tool_stderr(tools.ffmpeg,
                          ssim_arguments(candidates[i], recording, moment.clip_time, *side_clip)));
      scores[i] = parse_ssim_score(log);
    }
    report.side_ssim = ssim_check(candidates, scores, moment.predicted);
  }

  // A skipped SSIM check does not block the overall pass.
  report.pass = report.audio.pass && report.side_presence.pass &&
                (!report.side_ssim || report.side_ssim->pass);
  return report;
}

}  // namespace vt
