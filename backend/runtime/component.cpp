#include "backend/runtime/component.h"

#include <system_error>

#include "pipeline/json/json.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt::backend {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceEnv = "env override";
constexpr const char* kSourcePath = "system install on PATH";

const platform::RuntimeComponentRow& row(Component component) {
  return platform::runtime_component(component);
}

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

std::string_view component_name(Component component) {
  return row(component).name;
}
std::string_view component_variant_name(Component component) {
  return row(component).variant;
}
std::string_view component_folder(Component component) {
  return row(component).folder;
}
std::string_view component_marker_rel(Component component) {
  return platform::this_os(row(component).marker);
}

std::string component_status_to_json(const ComponentStatus& status) {
  std::string out = "{\"component\":";
  out += json::quote(component_name(status.component));
  out += ",\"installed\":";
  out += status.installed ? "true" : "false";
  out += ",\"detail\":";
  out += json::quote(status.detail);
  out += '}';
  return out;
}

fs::path component_marker_path(Component component) {
  return runtime_dir() / fs::path(std::string(component_marker_rel(component)));
}

ComponentStatus component_status(Component component) {
  const fs::path marker = component_marker_path(component);
  if (exists_following_links(marker)) return {component, true, path_to_string(marker)};
  if (auto found = find_external_tool(component)) {
    return {component, true, path_to_string(found->path) + " (" + found->source + ")"};
  }
  return {component, false, path_to_string(marker)};
}

std::optional<ExternalTool> find_external_tool(Component component) {
  const platform::RuntimeComponentRow& facts = row(component);
  if (auto path = env_path_if_exists(facts.override_var)) return ExternalTool{*path, kSourceEnv};
  if (facts.program == nullptr) return std::nullopt;
  auto found = which_on_path(facts.program);
  if (!found) return std::nullopt;
  if (facts.companion_program != nullptr && !which_on_path(facts.companion_program)) {
    return std::nullopt;
  }
  return ExternalTool{*found, kSourcePath};
}

std::optional<fs::path> env_path_if_exists(const char* name) {
  auto value = platform::env_var(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!exists_following_links(path)) return std::nullopt;
  return path;
}

std::optional<fs::path> which_on_path(std::string_view name) {
  auto path_value = platform::env_var_os("PATH");
  if (!path_value) return std::nullopt;
  for (const fs::path& folder : platform::split_path_list(*path_value)) {
    for (const std::string& ending : platform::status_path_endings()) {
      fs::path candidate = folder / (std::string(name) + ending);
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

std::string path_to_string(const fs::path& path) {
  return platform::path_to_text(path);
}

}  // namespace vt::backend
