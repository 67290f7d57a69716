/*
 * Runs the finishing half of a video job once the slide timing is known. finish_from_mapping
 * copies the slide images into the assets folder, builds the composition, cuts presenter clips,
 * renders the base video, composites the final video and verifies it. It announces each stage
 * through the progress callback before running it and returns at the first error.
 * rerender_from_mapping takes the project lock, reloads the stored mapping, palette and slide
 * images, and hands them to finish_from_mapping. The percentage and line adapters keep a reference
 * to the caller's ProgressCallback, so that callback must outlive the stage calls that use them.
 */
#include "pipeline/stages/finish.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

#include "pipeline/composition/composition.h"
#include "pipeline/core/fs.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/render/base_render.h"
#include "pipeline/render/clips.h"
#include "pipeline/render/composite.h"
#include "pipeline/render/partial_output.h"
#include "pipeline/stages/project_lock.h"
#include "pipeline/verify/verify.h"
#include "platform/platform.h"

namespace vt {

namespace {

// Compared with the whole extension text, so ".PNG" or ".png.bak" does not count as a slide.
constexpr const char* kSlideExtension = ".png";

// The shortest gap between two percentage reports from one forward_percent callback.
constexpr auto kPercentInterval = std::chrono::seconds(1);

void report(const ProgressCallback& progress, Stage stage) {
  progress(stage, stage_message(stage));
}

// Removes the partial files that a killed run left of the stages' outputs. Each output's own run
// removes them too, and reports there what cannot be removed.
void remove_leftovers(const std::filesystem::path& project) {
  // These are the five outputs the finishing stages write; each one's partial files are looked for
  // under its project path.
  for (ProjectEntry output :
       {ProjectEntry::open_clip, ProjectEntry::side_clip, ProjectEntry::out_clip,
        ProjectEntry::base_video, ProjectEntry::final_video}) {
    // Failures are dropped here so a leftover that cannot be removed does not stop the run before
    // the stage that owns it reports it.
    consume_error(remove_leftover_partials(project_path(project, output)));
  }
}

}  // namespace

// The state sits behind a shared_ptr, so every copy of the returned std::function shares one
// throttle. Example: the callback is created at t=0. share 0.43 at t=0.4s gives 43, which is new
// but too early, so it is dropped. share 0.45 at t=1.2s is reported as "… 45%" and stored.
ShareCallback forward_percent(const ProgressCallback& progress, Stage stage, SteadyClock now) {
  struct State {
    int percent = 0;  // the stage's own message stands for 0%
    std::chrono::steady_clock::time_point last;
  };
  // The clock starts at creation, so no percentage goes out in the stage's first second.
  auto state = std::make_shared<State>(State{0, now()});
  return [&progress, stage, now = std::move(now), state](double share) {
    // The whole percentage, cut down; the small addend keeps 0.29 from reading as 28.999….
    const int percent = static_cast<int>(std::floor(std::clamp(share, 0.0, 1.0) * 100 + 1e-9));
    // Only a reported value is stored. A percentage dropped for timing is therefore still new on
    // its next call and goes out once the interval has passed.
    if (percent == state->percent) return;
    const auto at = now();
    if (at - state->last < kPercentInterval) return;
    state->percent = percent;
    state->last = at;
    progress(stage, percent_message(stage, percent));
  };
}

LineCallback forward_render_line(const ProgressCallback& progress) {
  return [&progress](std::string_view line) { progress(Stage::render_base, line); };
}

Result<RunOutput> finish_from_mapping(const std::filesystem::path& project, const JobConfig& job,
                                      const Tools& tools, const Mapping& mapping,
                                      const Palette& palette,
                                      const std::vector<std::filesystem::path>& slide_pngs,
                                      const ProgressCallback& progress) {
  // The composition folder is shared by the composition, the clip cutting and the base render,
  // which all read or write inside it.
  const std::filesystem::path hf = project_path(project, ProjectEntry::composition_folder);
  const std::filesystem::path assets = project_path(project, ProjectEntry::assets_folder);

  report(progress, Stage::composition);
  // Runs after the composition stage is announced and before anything writes, so stale partial
  // files cannot be mistaken for outputs.
  remove_leftovers(project);
  VT_TRY(create_dir_all(assets));
  // Each slide is copied under its own file name, so two inputs with the same name leave only the
  // later copy.
  for (const auto& png : slide_pngs) {
    VT_TRY(vt::copy_file(png, assets / png.filename()));
  }
  VT_ASSIGN_OR_RETURN(CompositionOutput composition,
                      build_composition(mapping, palette, hf, job.layout));

  report(progress, Stage::cut_segments);
  // The side clip cut here is used again by the composite and the verification.
  VT_ASSIGN_OR_RETURN(PresenterClips clips,
                      cut_segments(tools, job.video, mapping, hf, job.layout.fps,
                                   forward_percent(progress, Stage::cut_segments)));

  report(progress, Stage::render_base);
  VT_ASSIGN_OR_RETURN(std::filesystem::path base,
                      render_base(tools, hf, job.layout.fps, forward_render_line(progress)));

  report(progress, Stage::composite);
  // The final video's place is fixed by the project, whatever the render returned.
  const std::filesystem::path final_mp4 = final_video_path(project);
  // The composite writes the final video at the project's fixed path using the base render, the
  // side clip and the original recording.
  VT_TRY(composite(tools, base, clips.side_clip, job.video, composition.geometry, final_mp4,
                   kFinalCrf, forward_percent(progress, Stage::composite)));

  report(progress, Stage::verify);
  // The report is returned with the final path rather than judged here; only a failure result from
  // verify makes this stage fail.
  VT_ASSIGN_OR_RETURN(VerifyReport verdict,
                      verify(tools, final_mp4, job.video, composition.geometry, clips.side_clip));

  report(progress, Stage::done);
  return RunOutput{final_mp4, std::move(verdict)};
}

// The order is tools, lock, write check, then the stored inputs. Any failure returns before the
// finishing stages run.
Result<RunOutput> rerender_from_mapping(const std::filesystem::path& project, const JobConfig& job,
                                        const ProgressCallback& progress) {
  VT_ASSIGN_OR_RETURN(Tools tools, resolve_tools());
  // The lock is a local, so it stays held through finish_from_mapping and is let go only when this
  // function returns.
  VT_ASSIGN_OR_RETURN(platform::FileLock lock, lock_project(project));
  VT_TRY(check_project_writes(project));
  // The stored texts are kept: the job's own texts do not reach a re-render.
  VT_ASSIGN_OR_RETURN(std::string mapping_text, read_text_file(mapping_json_path(project)));
  VT_ASSIGN_OR_RETURN(Mapping mapping, read_mapping(mapping_text));
  VT_ASSIGN_OR_RETURN(std::string palette_text, read_text_file(palette_json_path(project)));
  VT_ASSIGN_OR_RETURN(Palette palette, read_palette(palette_text));
  VT_ASSIGN_OR_RETURN(std::vector<std::filesystem::path> slide_pngs,
                      list_slide_pngs(project_path(project, ProjectEntry::slides_folder)));
  // Sorting makes the order independent of the directory listing. With two-digit names,
  // slide-02.png comes before slide-10.png.
  std::sort(slide_pngs.begin(), slide_pngs.end());
  return finish_from_mapping(project, job, tools, mapping, palette, slide_pngs, progress);
}

// An error opening the folder is returned as an error. An error while advancing ends the loop and
// returns the entries found so far.
Result<std::vector<std::filesystem::path>> list_slide_pngs(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return error_from(ec);
  std::vector<std::filesystem::path> pngs;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The entry's kind is not looked at; the extension is matched case-sensitively.
    const std::filesystem::path path = folder / it->path().filename();
    if (platform::path_to_text(path.extension()) == kSlideExtension) pngs.push_back(path);
  }
  return pngs;
}

// Only file names are kept, e.g. a path ending in slide-03.png becomes the slides folder's
// project-relative text plus "/slide-03.png".
std::vector<std::string> slide_png_names(const std::vector<std::filesystem::path>& slide_pngs) {
  const std::string prefix = project_relative_text(ProjectEntry::slides_folder) + "/";
  std::vector<std::string> names;
  names.reserve(slide_pngs.size());
  for (const auto& png : slide_pngs) {
    names.push_back(prefix + platform::path_to_text(png.filename()));
  }
  return names;
}

}  // namespace vt
