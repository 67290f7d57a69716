/*
 * Reports whether each runtime component is installed and where. The bundled marker under the
 * runtime folder is checked first, then an external tool named by an environment variable or found
 * on PATH. Each component's facts (name, variant, folder, marker) come from the platform's row for
 * it, with the marker path chosen for the current OS. Statuses are turned into compact JSON
 * through a record description with three required fields.
 */
#include "backend/runtime/component.h"

#include "pipeline/core/fs.h"
#include "pipeline/json/json.h"
#include "pipeline/json/record.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt {

// The component field goes through component_name when written, rather than being written as the
// bare enum value.
template <>
struct json::RecordInfo<backend::ComponentStatus> {
  using Status = backend::ComponentStatus;
  static constexpr std::string_view name = "ComponentStatus";
  static constexpr std::array fields = {
      json::field_as<&Status::component, backend::component_name>("component",
                                                                  json::Presence::required),
      json::field<&Status::installed>("installed", json::Presence::required),
      json::field<&Status::detail>("detail", json::Presence::required),
  };
};

namespace backend {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceEnv = "env override";
constexpr const char* kSourcePath = "system install on PATH";

using platform::runtime_component;

}  // namespace

std::string_view component_name(Component component) {
  return runtime_component(component).name;
}
std::string_view component_variant_name(Component component) {
  return runtime_component(component).variant;
}
std::string_view component_folder(Component component) {
  return runtime_component(component).folder;
}
std::string_view component_marker_rel(Component component) {
  return platform::this_os(runtime_component(component).marker);
}

std::string component_status_to_json(const ComponentStatus& status) {
  return json::to_compact(json::record_value(status));
}

std::string runtime_status_to_json(const std::vector<ComponentStatus>& statuses) {
  return json::to_compact(json::write_member(statuses));
}

fs::path component_marker_path(Component component) {
  return runtime_dir() / platform::path_from_text(component_marker_rel(component));
}

ComponentStatus component_status(Component component) {
  const fs::path marker = component_marker_path(component);
  // A bundled install wins over any external one, and its detail is only the marker path.
  if (path_exists(marker)) return {component, true, platform::path_to_text(marker)};
  if (auto found = find_external_tool(component)) {
    // The detail joins the tool's path and its source, as in "<path> (env override)".
    return {component, true, platform::path_to_text(found->path) + " (" + found->source + ")"};
  }
  // Even when nothing is found, the detail names the marker path where a bundled install would be.
  return {component, false, platform::path_to_text(marker)};
}

std::vector<ComponentStatus> all_component_statuses() {
  std::vector<ComponentStatus> statuses;
  for (Component component : kAllComponents) statuses.push_back(component_status(component));
  return statuses;
}

std::optional<ExternalTool> find_external_tool(Component component) {
  const platform::RuntimeComponentRow& facts = runtime_component(component);
  // An environment override is tried before PATH, and it counts only when its path exists.
  if (auto path = env_path_if_exists(facts.override_var)) return ExternalTool{*path, kSourceEnv};
  // A component with no program name can be found only through the override.
  if (facts.program == nullptr) return std::nullopt;
  auto found = which_on_path(facts.program);
  if (!found) return std::nullopt;
  // A component with a companion program counts as found on PATH only when the companion is there
  // too. The returned path is still the main program's.
  if (facts.companion_program != nullptr && !which_on_path(facts.companion_program)) {
    return std::nullopt;
  }
  return ExternalTool{*found, kSourcePath};
}

std::optional<fs::path> env_path_if_exists(const char* name) {
  auto value = platform::env_var(name);
  // An unset variable and an empty one both mean no override.
  if (!value || value->empty()) return std::nullopt;
  const fs::path path = platform::path_from_text(*value);
  if (!path_exists(path)) return std::nullopt;
  return path;
}

std::optional<fs::path> which_on_path(std::string_view name) {
  return find_on_path(name, platform::status_path_endings());
}

}  // namespace backend
}  // namespace vt
