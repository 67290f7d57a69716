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

struct ComponentInfo {
  std::string_view name;
  std::string_view variant;
  std::string_view folder;
  std::string_view marker;
};

const ComponentInfo& info(Component component) {
  static const ComponentInfo table[] = {
      {"ffmpeg", "Ffmpeg", "ffmpeg", platform::kFfmpegMarker},
      {"whisper", "Whisper", "whisper", platform::kWhisperMarker},
      {"node", "Node", "node", platform::kNodeMarker},
      {"pdfium", "Pdfium", "pdfium", platform::kPdfiumMarker},
      {"hyperframes", "Hyperframes", "hyperframes", platform::kHyperframesMarker},
  };
  return table[static_cast<int>(component)];
}

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

std::string_view component_name(Component component) {
  return info(component).name;
}
std::string_view component_variant_name(Component component) {
  return info(component).variant;
}
std::string_view component_folder(Component component) {
  return info(component).folder;
}
std::string_view component_marker_rel(Component component) {
  return info(component).marker;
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
  const char* env_name = nullptr;
  const char* on_path = nullptr;
  switch (component) {
    case Component::ffmpeg:
      env_name = "FFMPEG";
      on_path = "ffmpeg";
      break;
    case Component::whisper:
      env_name = "VT_WHISPER";
      on_path = "faster-whisper-xxl";
      break;
    case Component::node:
      env_name = "VT_NODE";
      on_path = "node";
      break;
    case Component::pdfium:
      env_name = "VT_PDFIUM";
      break;
    case Component::hyperframes:
      env_name = "VT_HYPERFRAMES_DIR";
      break;
  }
  if (auto path = env_path_if_exists(env_name)) return ExternalTool{*path, kSourceEnv};
  if (on_path == nullptr) return std::nullopt;
  auto found = which_on_path(on_path);
  if (!found) return std::nullopt;
  // The video tools count only as a pair.
  if (component == Component::ffmpeg && !which_on_path("ffprobe")) return std::nullopt;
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
