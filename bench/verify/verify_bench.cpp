// Wall time of the verification stage on a long lecture made with ffmpeg's lavfi sources, with
// the silence scans as they run now (sound only, "-vn") and as they ran before (the pictures
// decoded too). The earlier scans are reproduced by an ffmpeg wrapper that drops "-vn" from its
// arguments; the wrapper costs a few milliseconds per run.
//
//   vt_bench_verify [--minutes N] [--repeat N] [--media DIR]
//
// The recording, its side clip and the final video are made once into DIR (default
// /tmp/vt-bench-verify-media) and reused by later runs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/core/text.h"
#include "pipeline/render/clips.h"
#include "pipeline/verify/silences.h"
#include "pipeline/verify/verify.h"
#include "tests/render/fixtures/lecture.h"

namespace fs = std::filesystem;

namespace {

constexpr double kIntro = 8;
constexpr double kOpenerEnd = 12;
constexpr double kClosing = 10;  // seconds of the closing part
constexpr uint32_t kFps = 24;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool fail(const char* what, const vt::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.text().c_str());
  return false;
}

// A 1280x720 moving picture with a tone that pauses for 1.5 s every 7 s, as H.264/AAC.
bool make_recording(const fs::path& video, double seconds) {
  const std::string length = vt::seconds_arg(seconds);
  auto made = vt::run_tool(
      vt::test::ffmpeg_path(),
      {"-y",          "-hide_banner",
       "-loglevel",   "error",
       "-f",          "lavfi",
       "-i",          "testsrc2=size=1280x720:rate=" + std::to_string(kFps) + ":d=" + length,
       "-f",          "lavfi",
       "-i",          "aevalsrc=0.3*sin(2*PI*440*t)*lt(mod(t\\,7)\\,5.5):s=48000:d=" + length,
       "-c:v",        "libx264",
       "-preset",     "ultrafast",
       "-pix_fmt",    "yuv420p",
       "-c:a",        "aac",
       "-b:a",        "128k",
       video.string()});
  return made.ok() || fail("recording", made.error());
}

// The verification's media: recording, side clip and final video; made when missing.
bool prepare(const fs::path& media, double seconds, vt::Geometry& geometry) {
  const fs::path recording = media / "lecture.mp4";
  vt::Mapping mapping;
  mapping.opener_end = kOpenerEnd;
  mapping.outro_start = seconds - kClosing;
  mapping.video_duration = seconds;
  geometry.intro = kIntro;
  geometry.side_start = kIntro + mapping.opener_end;
  geometry.side_end = kIntro + mapping.outro_start;
  geometry.total = kIntro + seconds;
  geometry.side_box = vt::SideBox{55, 180, 480, 720, 0.43};
  if (fs::exists(media / "final.mp4")) return true;

  fs::create_directories(media);
  std::printf("making the media into %s (once)...\n", media.c_str());
  if (!make_recording(recording, seconds)) return false;
  vt::Tools tools;
  tools.ffmpeg = vt::test::ffmpeg_path();
  auto clips = vt::cut_segments(tools, recording, mapping, media / "hf", kFps);
  if (!clips.ok()) return fail("clips", clips.error());
  vt::test::FinalOptions options;
  options.fps = kFps;
  options.audio_offset = kIntro;
  const vt::Status final_made =
      vt::test::make_final(media / "final.partial.mp4", recording, geometry, options);
  if (!final_made.ok()) return fail("final video", final_made.error());
  fs::rename(media / "final.partial.mp4", media / "final.mp4");
  return true;
}

// An ffmpeg that runs the real one without "-vn": the scans as they were.
fs::path write_wrapper_without_vn(const fs::path& folder) {
  const fs::path script = folder / "ffmpeg-with-pictures";
  std::ofstream(script) << "#!/bin/bash\nargs=()\nfor a in \"$@\"; do [ \"$a\" = -vn ] || "
                           "args+=(\"$a\"); done\nexec '"
                        << vt::test::ffmpeg_path().string() << "' \"${args[@]}\"\n";
  chmod(script.c_str(), 0755);
  return script;
}

struct Timing {
  double verify = 0;  // the whole stage
  double scans = 0;   // its two silence scans
  std::vector<double> final_silences;
  std::vector<double> source_silences;
  std::string verdict;
};

bool time_verify(const vt::Tools& tools, const fs::path& media, const vt::Geometry& geometry,
                 Timing& timing) {
  const fs::path final_mp4 = media / "final.mp4";
  const fs::path recording = media / "lecture.mp4";
  auto start = std::chrono::steady_clock::now();
  auto report =
      vt::verify(tools, final_mp4, recording, geometry, media / "hf" / "assets" / "th_side.mp4");
  timing.verify = seconds_since(start);
  if (!report.ok()) return fail("verify", report.error());
  timing.verdict = vt::verify_report_to_json(*report);

  start = std::chrono::steady_clock::now();
  auto final_silences = vt::detect_silences(tools.ffmpeg, final_mp4);
  auto source_silences = vt::detect_silences(tools.ffmpeg, recording);
  timing.scans = seconds_since(start);
  if (!final_silences.ok()) return fail("scan", final_silences.error());
  if (!source_silences.ok()) return fail("scan", source_silences.error());
  timing.final_silences = *final_silences;
  timing.source_silences = *source_silences;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 10;
  int repeat = 1;
  fs::path media = "/tmp/vt-bench-verify-media";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--media") == 0) media = argv[i + 1];
  }
  const double seconds = minutes * 60;
  media /= "lecture-" + vt::seconds_arg(seconds) + "s";
  vt::Geometry geometry;
  if (!prepare(media, seconds, geometry)) return 1;

  vt::Tools now;
  now.ffmpeg = vt::test::ffmpeg_path();
  now.ffprobe = vt::test::ffprobe_path();
  vt::Tools before = now;
  before.ffmpeg = write_wrapper_without_vn(media);

  std::printf("lecture %.0f s (1280x720, %u fps), final video %.0f s (1920x1080)\n", seconds, kFps,
              geometry.total);
  std::printf("%-30s %12s %16s\n", "silence scans", "verify s", "of it: scans s");
  Timing with_pictures, sound_only;
  for (int i = 0; i < repeat; ++i) {
    if (!time_verify(before, media, geometry, with_pictures)) return 1;
    std::printf("%-30s %12.2f %16.2f\n", "before: pictures decoded too", with_pictures.verify,
                with_pictures.scans);
    if (!time_verify(now, media, geometry, sound_only)) return 1;
    std::printf("%-30s %12.2f %16.2f\n", "now: sound only (-vn)", sound_only.verify,
                sound_only.scans);
  }
  const bool same = with_pictures.final_silences == sound_only.final_silences &&
                    with_pictures.source_silences == sound_only.source_silences &&
                    with_pictures.verdict == sound_only.verdict;
  std::printf(
      "silences found: %zu in the final video, %zu in the recording; identical both ways: %s\n",
      sound_only.final_silences.size(), sound_only.source_silences.size(), same ? "yes" : "NO");
  std::printf("verdict: %s\n", sound_only.verdict.c_str());
  return same ? 0 : 1;
}
