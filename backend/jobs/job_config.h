// What a video job takes from the command's arguments: the pipeline's configuration and the
// project folder.
#pragma once

#include <filesystem>
#include <string>

#include "backend/records/pipeline_args.h"
#include "pipeline/records/records.h"

namespace vt::backend {

// The pipeline's job configuration; nothing is trimmed or checked. The gateway is present only
// when both its address and the access token are given.
JobConfig build_job_config(const PipelineArgs& args, const std::string& version);

// The args' project_dir text, unchanged, as a path.
std::filesystem::path job_project_dir(const PipelineArgs& args);

}  // namespace vt::backend
