// The two progress channels to the front end.
#pragma once

#include <string>

#include "backend/jobs/app_handle.h"
#include "backend/runtime/component.h"
#include "pipeline/stages/progress.h"

namespace vt::backend {

inline constexpr const char* kPipelineProgressEvent = "pipeline://progress";
inline constexpr const char* kRuntimeProgressEvent = "runtime://progress";

struct ProgressEvent {
  Stage stage = Stage::transcribe;
  std::string message;
};

struct RuntimeProgress {
  Component component = Component::ffmpeg;
  std::string message;
};

// {"stage":"cut_segments","message":"..."}
std::string progress_event_to_json(const ProgressEvent& event);
// {"component":"whisper","message":"..."}
std::string runtime_progress_to_json(const RuntimeProgress& progress);

Status emit_pipeline_progress(AppHandle& app, const ProgressEvent& event);

// Callbacks that send each report as an event through their own clone of the handle; a failed
// emit is ignored.
ProgressCallback pipeline_progress_callback(AppPtr app);
RuntimeProgressCallback runtime_progress_callback(AppPtr app);

}  // namespace vt::backend
