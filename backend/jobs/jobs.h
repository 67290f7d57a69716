// The bodies of the long commands: the video run, the re-render and the installation.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "backend/jobs/app_handle.h"
#include "backend/jobs/job_config.h"
#include "backend/records/pipeline_args.h"
#include "pipeline/records/records.h"
#include "pipeline/stages/progress.h"

namespace vt::backend {

// A stage driver: the full run or the re-render of a project folder.
using StageDriver = std::function<Result<RunOutput>(
    const std::filesystem::path& project, const JobConfig& job, const ProgressCallback& progress)>;

// Builds the configuration, runs `driver` on the args' project folder with a callback that sends
// "pipeline://progress", and forms the answer.
Result<PipelineResult> run_video_job(AppPtr app, const PipelineArgs& args,
                                     const std::string& version, const StageDriver& driver);

Result<PipelineResult> run_pipeline_job(AppPtr app, PipelineArgs args, std::string version);
Result<PipelineResult> rerender_job(AppPtr app, PipelineArgs args, std::string version);

// Installs every missing runtime component, sending "runtime://progress".
Status install_missing_components(AppPtr app);

}  // namespace vt::backend
