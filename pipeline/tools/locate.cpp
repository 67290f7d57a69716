#include <system_error>

#include "pipeline/tools/tools.h"
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRuntimeDirVar = "VT_RUNTIME_DIR";
constexpr const char* kAppFolder = "Vantorel";
constexpr const char* kRuntimeFolder = "runtime";
constexpr const char* kPathVar = "PATH";

using platform::RuntimeComponent;

const platform::RuntimeComponentRow& row(RuntimeComponent component) {
  return platform::runtime_component(component);
}

// A component's program: its variable, else its marker in the runtime folder, else PATH.
Result<fs::path> resolve_program(RuntimeComponent component) {
  const platform::RuntimeComponentRow& facts = row(component);
  return resolve_tool(facts.override_var, platform::this_os(facts.marker), facts.program);
}

// A folder that is not a program: its variable, else the runtime folder's sub-folder.
fs::path component_dir(RuntimeComponent component) {
  const platform::RuntimeComponentRow& facts = row(component);
  if (auto value = platform::env_var(facts.override_var)) return fs::path(*value);
  return runtime_dir() / facts.folder;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

fs::path runtime_dir() {
  if (auto value = platform::env_var(kRuntimeDirVar)) return fs::path(*value);
  const fs::path base = platform::local_data_dir().value_or(fs::path("."));
  return base / kAppFolder / kRuntimeFolder;
}

Result<fs::path> resolve_tool(const char* env_name, std::string_view runtime_rel,
                              std::string_view bare_name) {
  if (auto value = platform::env_var(env_name)) {
    if (path_exists(*value)) return fs::path(*value);
    return Error(std::string(env_name) + " is set but does not exist: " + *value);
  }

  const fs::path in_runtime = runtime_dir() / fs::path(runtime_rel);
  if (path_exists(in_runtime)) return in_runtime;

  const std::string path_list = platform::env_var_os(kPathVar).value_or("");
  for (const fs::path& folder : platform::split_path_list(path_list)) {
    for (const std::string& ending : platform::pipeline_path_endings()) {
      fs::path candidate = folder / (std::string(bare_name) + ending);
      if (is_file(candidate)) return candidate;
    }
  }

  const std::string bare(bare_name);
  return Error("`" + bare + "` not found on PATH")
      .context("could not find `" + bare + "` \u2014 set " + env_name +
               ", run the first-run setup (expected " + platform::path_to_text(in_runtime) +
               "), or add it to PATH");
}

Result<Tools> resolve_tools() {
  const platform::RuntimeComponentRow& video = row(RuntimeComponent::ffmpeg);
  Tools tools;
  VT_ASSIGN_OR_RETURN(tools.ffmpeg, resolve_program(RuntimeComponent::ffmpeg));
  VT_ASSIGN_OR_RETURN(tools.ffprobe, resolve_tool(video.companion_override_var,
                                                  platform::this_os(video.companion_path),
                                                  video.companion_program));
  VT_ASSIGN_OR_RETURN(tools.whisper, resolve_program(RuntimeComponent::whisper));
  VT_ASSIGN_OR_RETURN(tools.node, resolve_program(RuntimeComponent::node));
  tools.hyperframes_dir = component_dir(RuntimeComponent::hyperframes);
  tools.pdfium_dir = component_dir(RuntimeComponent::pdfium);
  return tools;
}

}  // namespace vt
