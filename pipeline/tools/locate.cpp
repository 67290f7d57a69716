/*
 * Finds the external programs and folders the pipeline needs. resolve_tools walks kToolFields in
 * order, and locate reads each field's component row and applies the program, companion or folder
 * rule. Programs go through resolve_tool, which tries an environment variable, then the runtime
 * folder, then PATH via find_on_path. Folders come from component_dir and are never checked for
 * existence. runtime_dir is recomputed on every call, so a change to VT_RUNTIME_DIR counts from
 * the next lookup.
 */
#include <system_error>

#include "pipeline/core/fs.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

// A path field added to Tools without its line in kToolFields changes the size and stops the
// build, so resolve_tools cannot leave a field at its default.
static_assert(sizeof(Tools) == kToolFields.size() * sizeof(fs::path),
              "every field of Tools has its line in kToolFields");

constexpr const char* kRuntimeDirVar = "VT_RUNTIME_DIR";
constexpr const char* kAppFolder = "Vantorel";
constexpr const char* kRuntimeFolder = "runtime";
constexpr const char* kPathVar = "PATH";

// A folder that is not a program: its variable, else the runtime folder's sub-folder.
fs::path component_dir(const platform::RuntimeComponentRow& row) {
  // A set variable wins even when it names nothing; unlike resolve_tool, no existence check is
  // made here.
  if (auto value = platform::env_var(row.override_var)) return platform::path_from_text(*value);
  return runtime_dir() / platform::path_from_text(row.folder);
}

// The path for one Tools field, with field.part choosing which columns of the row are used.
Result<fs::path> locate(const ToolField& field) {
  const platform::RuntimeComponentRow& row = platform::runtime_component(field.component);
  switch (field.part) {
    case ToolPart::program:
      return resolve_tool(row.override_var, platform::this_os(row.marker), row.program);
    case ToolPart::companion:
      return resolve_tool(row.companion_override_var, platform::this_os(row.companion_path),
                          row.companion_program);
    case ToolPart::folder:
      return component_dir(row);
  }
  // Reached only for a part value outside the enumeration, since every listed case returns.
  return Error("unknown tool part");
}

}  // namespace

fs::path runtime_dir() {
  // An empty value still counts as set and yields an empty path, so runtime-relative lookups
  // become relative to the working folder.
  if (auto value = platform::env_var(kRuntimeDirVar)) return platform::path_from_text(*value);
  // With no known local data folder, the runtime folder is ./Vantorel/runtime under the working
  // folder.
  const fs::path base = platform::local_data_dir().value_or(fs::path("."));
  return base / platform::path_from_text(kAppFolder) / platform::path_from_text(kRuntimeFolder);
}

Result<fs::path> resolve_tool(const char* env_name, std::string_view runtime_rel,
                              std::string_view bare_name) {
  // A set variable ends the search: a wrong value is an error instead of a fallback to the runtime
  // folder or PATH.
  if (auto value = platform::env_var(env_name)) {
    const fs::path named = platform::path_from_text(*value);
    if (path_exists(named)) return named;
    return Error(std::string(env_name) + " is set but does not exist: " + *value);
  }

  const fs::path in_runtime = runtime_dir() / platform::path_from_text(runtime_rel);
  if (path_exists(in_runtime)) return in_runtime;

  // Each PATH folder is tried with every platform ending before the next folder.
  if (auto found = find_on_path(bare_name, platform::pipeline_path_endings())) return *found;

  // The outer context names all three ways to supply the program and the runtime path it expected,
  // over the inner PATH message.
  const std::string bare(bare_name);
  return Error("`" + bare + "` not found on PATH")
      .context("could not find `" + bare + "` \u2014 set " + env_name +
               ", run the first-run setup (expected " + platform::path_to_text(in_runtime) +
               "), or add it to PATH");
}

std::optional<fs::path> find_on_path(std::string_view bare_name,
                                     const std::vector<std::string>& endings) {
  // An unset PATH becomes empty, so no folder is searched and the result is nullopt.
  const std::string path_list = platform::env_var_os(kPathVar).value_or("");
  for (const fs::path& folder : platform::split_path_list(path_list)) {
    for (const std::string& ending : endings) {
      fs::path candidate = folder / platform::path_from_text(std::string(bare_name) + ending);
      std::error_code ec;
      // An error from is_regular_file, such as an unreadable folder, only skips that candidate.
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

Result<Tools> resolve_tools() {
  Tools tools;
  for (const ToolField& field : kToolFields) {
    // The first failing locate returns its error and leaves the later fields unresolved; the
    // member pointer writes into the matching Tools field.
    VT_ASSIGN_OR_RETURN(tools.*field.member, locate(field));
  }
  return tools;
}

}  // namespace vt
