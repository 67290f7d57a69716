/*
 * Runs a whole job. It checks the project is writable, creates the work folder and takes the
 * project lock. It then gets a transcript (reusing a stored one), renders the slides, samples and
 * saves the palette, probes the recording's duration, and gets the slide timing from the sync
 * service or the stored mapping.json. Finally it saves the mapping and hands over to
 * finish_from_mapping. Each stage is announced before it starts, and the first error ends the run.
 * The lock local lives until the function returns, so it also covers the finishing stages.
 */
#include "pipeline/stages/pipeline_run.h"

#include <system_error>

#include "pipeline/composition/composition.h"
#include "pipeline/core/fs.h"
#include "pipeline/palette/palette.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/slides/slides.h"
#include "pipeline/stages/finish.h"
#include "pipeline/stages/project_lock.h"
#include "pipeline/sync/sync.h"
#include "pipeline/transcribe/transcribe.h"
#include "platform/platform.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Context prefix for a failed duration probe; the video's path is appended.
constexpr const char* kUnreadableVideo = "cannot read the video ";

// A stored transcript wins over transcription. A fresh one is written before it is returned, so a
// later run skips the recognizer. A failed write fails the call even though the segments exist.
Result<std::vector<TranscriptSegment>> obtain_transcript(const fs::path& project,
                                                         const Tools& tools, const JobConfig& job,
                                                         const ProgressCallback& progress) {
  const fs::path stored = project_path(project, ProjectEntry::transcript_json);
  // Any entry at the stored path is handed to read_transcript; an unreadable one fails the run
  // rather than falling back to transcription.
  if (entry_exists(stored)) return read_transcript(stored);
  VT_ASSIGN_OR_RETURN(
      std::vector<TranscriptSegment> segments,
      transcribe_audio(tools, job.video, project_path(project, ProjectEntry::transcript_folder),
                       job.whisper_options, forward_transcribe_line(progress)));
  VT_TRY(write_file(stored, transcript_to_json(TranscriptFile{segments})));
  return segments;
}

// The offline source of the timing, used when the job has no gateway settings.
Result<Mapping> stored_mapping(const fs::path& project) {
  const fs::path path = mapping_json_path(project);
  Result<std::string> text = read_text_file(path);
  if (!text) {
    // Only a file that is not there is reported as missing; anything at its place that cannot be
    // read (not valid UTF-8, no permission, a folder) is reported as what it is.
    const std::string stored = project_relative_text(ProjectEntry::mapping_json);
    return std::move(text).take_error().context(
        entry_exists(path) ? "cannot read " + stored
                           : "no gateway configured and no " + stored + " present");
  }
  return read_mapping(*text);
}

}  // namespace

LineCallback forward_transcribe_line(const ProgressCallback& progress) {
  return [&progress](std::string_view line) { progress(Stage::transcribe, line); };
}

Result<RunOutput> pipeline_run(const fs::path& project, const JobConfig& job,
                               const ProgressCallback& progress) {
  VT_ASSIGN_OR_RETURN(Tools tools, resolve_tools());
  // The write check and the work folder's creation happen before the lock is held, so two jobs can
  // both get this far before one is refused.
  VT_TRY(check_project_writes(project));
  VT_TRY(create_dir_all(project_path(project, ProjectEntry::work)));
  VT_ASSIGN_OR_RETURN(platform::FileLock lock, lock_project(project));

  progress(Stage::transcribe, kTranscribeMessage);
  VT_ASSIGN_OR_RETURN(std::vector<TranscriptSegment> transcript,
                      obtain_transcript(project, tools, job, progress));

  progress(Stage::slides, kSlidesMessage);
  VT_ASSIGN_OR_RETURN(
      std::vector<fs::path> slides,
      render_slides(tools.pdfium_dir, job.pdf, project_path(project, ProjectEntry::slides_folder)));
  // The palette comes from the freshly rendered images and is saved to palette.json, which
  // rerender_from_mapping reads back later.
  VT_ASSIGN_OR_RETURN(Palette palette, sample_palette(slides));
  VT_TRY(write_file(palette_json_path(project), palette_to_json(palette)));

  // The lambda builds the context text only when the probe fails.
  VT_ASSIGN_OR_RETURN(double duration, probe_duration(tools.ffprobe, job.video).with_context([&] {
    return kUnreadableVideo + platform::path_to_text(job.video);
  }));

  Mapping mapping;
  // With gateway settings the timing comes from the sync service; without them the stored
  // mapping.json is read.
  if (job.gateway) {
    progress(Stage::sync, kSyncMessage);
    VT_ASSIGN_OR_RETURN(mapping, sync_slides(*job.gateway, job.video, duration, transcript, slides,
                                             slide_png_names(slides)));
  } else {
    progress(Stage::sync, kOfflineSyncMessage);
    VT_ASSIGN_OR_RETURN(mapping, stored_mapping(project));
  }
  // The composition cannot use a mapping without slides: refused here, the stored mapping stays.
  if (mapping.slides.empty()) return Error(std::string(kNoSlidesMessage));
  // The job's text and the probed duration replace whatever the service or the stored file held.
  // An offline run therefore rewrites mapping.json with them.
  mapping.text = job.text;
  mapping.video_duration = duration;
  VT_TRY(write_file(mapping_json_path(project), mapping_to_json(mapping)));

  // The finishing stages get the slide paths rendered in this run, in the order render_slides
  // returned them.
  return finish_from_mapping(project, job, tools, mapping, palette, slides, progress);
}

}  // namespace vt
