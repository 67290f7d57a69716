/*
 * Turns a video command's arguments into the pipeline's job configuration and project path,
 * turning path texts into paths and copying the other fields unchanged.
 */
#include "backend/jobs/job_config.h"

#include "platform/platform.h"

namespace vt::backend {

JobConfig build_job_config(const PipelineArgs& args, const std::string& version) {
  JobConfig job;
  job.video = platform::path_from_text(args.video);
  job.pdf = platform::path_from_text(args.pdf);
  job.layout = default_layout();
  job.whisper_options.model = args.whisper_model;
  job.whisper_options.language = args.language;
  job.text.header = args.header;
  job.text.presenter = args.presenter;
  job.text.brand = args.brand;
  // With either value absent, job.gateway keeps its default and the version goes unused.
  if (args.gateway_url && args.access_token) {
    job.gateway = GatewayConfig{*args.gateway_url, *args.access_token, version};
  }
  return job;
}

std::filesystem::path job_project_dir(const PipelineArgs& args) {
  return platform::path_from_text(args.project_dir);
}

}  // namespace vt::backend
