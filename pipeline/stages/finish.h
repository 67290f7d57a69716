// The finishing stages (composition to verification) and the re-render from a saved timing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/records/records.h"
#include "pipeline/render/ffmpeg_run.h"
#include "pipeline/stages/progress.h"
#include "pipeline/tools/tools.h"

namespace vt {

// The line callback of the base render: each renderer line reported as stage render_base. It
// refers to `progress`, which must outlive it.
LineCallback forward_render_line(const ProgressCallback& progress);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The share callback of a stage's long tool run: reports percent_message of the stage at most
// once a second (by `now`, from the callback's creation on) and only when the whole percentage
// changes. It refers to `progress`, which must outlive it.
ShareCallback forward_percent(const ProgressCallback& progress, Stage stage,
                              SteadyClock now = std::chrono::steady_clock::now);

// Composition, presenter clips, base render, composite and verification of a project whose
// timing is known; reports stages 3 to 8, and the percentage of the clips and the composite.
// Partial files that a killed run left of the outputs are removed first.
Result<RunOutput> finish_from_mapping(const std::filesystem::path& project, const JobConfig& job,
                                      const Tools& tools, const Mapping& mapping,
                                      const Palette& palette,
                                      const std::vector<std::filesystem::path>& slide_pngs,
                                      const ProgressCallback& progress);

// Renders a project again from its work/mapping.json, work/palette.json and work/slides, holding
// the project's lock (lock_project) from the start: a second job on the project is refused.
Result<RunOutput> rerender_from_mapping(const std::filesystem::path& project, const JobConfig& job,
                                        const ProgressCallback& progress);

// Entries of `folder` whose extension is exactly "png", in listing order (a folder named
// x.png included).
Result<std::vector<std::filesystem::path>> list_slide_pngs(const std::filesystem::path& folder);

// "work/slides/" followed by each path's file name.
std::vector<std::string> slide_png_names(const std::vector<std::filesystem::path>& slide_pngs);

}  // namespace vt
