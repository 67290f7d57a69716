#include "backend/jobs/progress_events.h"

#include "pipeline/json/json.h"

namespace vt::backend {

std::string version_text(const AppVersion& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  if (!version.pre.empty()) out += "-" + version.pre;
  if (!version.build.empty()) out += "+" + version.build;
  return out;
}

std::string progress_event_to_json(const ProgressEvent& event) {
  return "{\"stage\":" + json::quote(stage_name(event.stage)) +
         ",\"message\":" + json::quote(event.message) + "}";
}

std::string runtime_progress_to_json(const RuntimeProgress& progress) {
  return "{\"component\":" + json::quote(component_name(progress.component)) +
         ",\"message\":" + json::quote(progress.message) + "}";
}

Status emit_pipeline_progress(AppHandle& app, const ProgressEvent& event) {
  return app.emit(kPipelineProgressEvent, progress_event_to_json(event));
}

ProgressCallback pipeline_progress_callback(AppPtr app) {
  return [app = std::move(app)](Stage stage, std::string_view message) {
    // A progress line the window cannot take is not worth stopping the job for.
    consume_error(emit_pipeline_progress(*app, ProgressEvent{stage, std::string(message)}));
  };
}

RuntimeProgressCallback runtime_progress_callback(AppPtr app) {
  return [app = std::move(app)](Component component, std::string_view message) {
    // As above: the install goes on without its progress line.
    consume_error(app->emit(kRuntimeProgressEvent, runtime_progress_to_json(RuntimeProgress{
                                                       component, std::string(message)})));
  };
}

}  // namespace vt::backend
