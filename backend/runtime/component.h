// The runtime components, where each lives in the runtime folder and whether it is available.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime_layout.h"

namespace vt::backend {

// The components and their facts are the rows of platform/runtime_layout.h.
using Component = platform::RuntimeComponent;

// Every component, in table order.
inline constexpr std::array<Component, platform::kRuntimeComponentCount> kAllComponents = [] {
  std::array<Component, platform::kRuntimeComponentCount> all{};
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Component>(i);
  return all;
}();

// "ffmpeg", "whisper", ... (JSON answers and event payloads).
std::string_view component_name(Component component);
// "Ffmpeg", "Whisper", ... (temporary file names, one error text).
std::string_view component_variant_name(Component component);
// Folder inside the runtime folder ("node").
std::string_view component_folder(Component component);
// The install marker relative to the runtime folder ("node/bin/node" on Linux).
std::string_view component_marker_rel(Component component);

// Called by the installer on its own thread with the component being installed.
using RuntimeProgressCallback = std::function<void(Component component, std::string_view message)>;

struct ComponentStatus {
  Component component = Component::ffmpeg;
  bool installed = false;
  std::string detail;
};

// {"component":"node","installed":true,"detail":"..."}
std::string component_status_to_json(const ComponentStatus& status);
// The runtime_status answer: [{"component":"ffmpeg",...},...] in the order given.
std::string runtime_status_to_json(const std::vector<ComponentStatus>& statuses);

// Runtime folder joined with the marker; the runtime folder is looked up on every call.
std::filesystem::path component_marker_path(Component component);
ComponentStatus component_status(Component component);
// The status of every component, in table order.
std::vector<ComponentStatus> all_component_statuses();

struct ExternalTool {
  std::filesystem::path path;
  std::string source;  // "env override" or "system install on PATH"
};
std::optional<ExternalTool> find_external_tool(Component component);

// The variable's value when it is set, valid UTF-8 and names an existing object (links followed).
std::optional<std::filesystem::path> env_path_if_exists(const char* name);
// First regular file named `name` plus one of the platform's status endings in a PATH folder.
std::optional<std::filesystem::path> which_on_path(std::string_view name);

}  // namespace vt::backend
