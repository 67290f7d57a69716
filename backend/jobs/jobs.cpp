/*
 * Holds the long commands' bodies. Both video jobs share run_video_job and differ only in the
 * driver they pass, pipeline_run or rerender_from_mapping. The installer reports through the
 * runtime progress callback.
 */
#include "backend/jobs/jobs.h"

#include "backend/jobs/progress_events.h"
#include "backend/runtime/component.h"
#include "backend/runtime/installer.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/stages/finish.h"
#include "pipeline/stages/pipeline_run.h"
#include "platform/platform.h"

namespace vt::backend {
namespace fs = std::filesystem;

Result<PipelineResult> run_video_job(AppPtr app, const PipelineArgs& args,
                                     const std::string& version, const StageDriver& driver) {
  const JobConfig job = build_job_config(args, version);
  const fs::path project = job_project_dir(args);
  // The callback takes the handle, so progress events can be sent for as long as the driver holds
  // it.
  const ProgressCallback progress = pipeline_progress_callback(std::move(app));
  // A driver error is returned unchanged, and dispatch answers it with its full text.
  VT_ASSIGN_OR_RETURN(RunOutput output, driver(project, job, progress));
  // The mapping path comes from the project folder, not from the driver's output.
  return PipelineResult{platform::path_to_text(output.final_mp4), std::move(output.verify),
                        platform::path_to_text(mapping_json_path(project))};
}

Result<PipelineResult> run_pipeline_job(AppPtr app, PipelineArgs args, std::string version) {
  return run_video_job(std::move(app), args, version, pipeline_run);
}

Result<PipelineResult> rerender_job(AppPtr app, PipelineArgs args, std::string version) {
  return run_video_job(std::move(app), args, version, rerender_from_mapping);
}

Status install_missing_components(AppPtr app) {
  return install_missing(runtime_progress_callback(std::move(app)));
}

}  // namespace vt::backend
