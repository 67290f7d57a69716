// The full run: transcript, slides, palette, duration and timing, then the finishing stages.
#pragma once

#include <filesystem>

#include "pipeline/core/error.h"
#include "pipeline/records/records.h"
#include "pipeline/stages/progress.h"
#include "pipeline/tools/tools.h"

namespace vt {

// Turns the job's recording and PDF into a finished video inside `project` (created when
// missing), reporting stages 0 to 8. Holds the project's lock (lock_project) from the creation
// of its folder work on: a second job on the project is refused.
Result<RunOutput> pipeline_run(const std::filesystem::path& project, const JobConfig& job,
                               const ProgressCallback& progress);

// The line callback of the speech recognition: each line reported as stage transcribe. It
// refers to `progress`, which must outlive it.
LineCallback forward_transcribe_line(const ProgressCallback& progress);

}  // namespace vt
