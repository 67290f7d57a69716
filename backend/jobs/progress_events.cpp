/*
 * Gives the two progress records their JSON shape through record descriptions, writes them as
 * compact JSON and sends them to the window as events. The callbacks built here keep their own
 * handle, and the pipeline and installer call them for each report. The application version text
 * is also formatted here.
 */
#include "backend/jobs/progress_events.h"

#include <array>

#include "pipeline/json/json.h"
#include "pipeline/json/record.h"

namespace vt {

using backend::ProgressEvent;
using backend::RuntimeProgress;
using json::field;
using json::Presence;

// The stage is written through stage_name, and both keys are required.
template <>
struct json::RecordInfo<ProgressEvent> {
  static constexpr std::string_view name = "ProgressEvent";
  static constexpr std::array fields = {
      json::field_as<&ProgressEvent::stage, stage_name>("stage", Presence::required),
      field<&ProgressEvent::message>("message", Presence::required),
  };
};

// The component is written through component_name, in the same way.
template <>
struct json::RecordInfo<RuntimeProgress> {
  static constexpr std::string_view name = "RuntimeProgress";
  static constexpr std::array fields = {
      json::field_as<&RuntimeProgress::component, backend::component_name>("component",
                                                                           Presence::required),
      field<&RuntimeProgress::message>("message", Presence::required),
  };
};

namespace backend {

// For {1,2,3,"beta","7"} this gives "1.2.3-beta+7". Empty pre and build parts are left out, giving
// "1.2.3".
std::string version_text(const AppVersion& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  if (!version.pre.empty()) out += "-" + version.pre;
  if (!version.build.empty()) out += "+" + version.build;
  return out;
}

std::string progress_event_to_json(const ProgressEvent& event) {
  return json::to_compact(json::record_value(event));
}

std::string runtime_progress_to_json(const RuntimeProgress& progress) {
  return json::to_compact(json::record_value(progress));
}

Status emit_pipeline_progress(AppHandle& app, const ProgressEvent& event) {
  return app.emit(kPipelineProgressEvent, progress_event_to_json(event));
}

ProgressCallback pipeline_progress_callback(AppPtr app) {
  // The handle is moved into the lambda and lives as long as the callback.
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

}  // namespace backend
}  // namespace vt
