// The runtime components' environment variables, read from their rows: for tests that keep the
// machine's own tools out of a sandbox, or stand one file in for the components they do not test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/runtime_layout.h"
#include "tests/support/test_env.h"

namespace vt::test {

// Every row's override variable and its companion's ("FFMPEG", "FFPROBE", ...), in table order.
inline std::vector<std::string> component_override_vars() {
  std::vector<std::string> names;
  for (const platform::RuntimeComponentRow& row : platform::kRuntimeComponents) {
    names.emplace_back(row.override_var);
    if (row.companion_override_var != nullptr) names.emplace_back(row.companion_override_var);
  }
  return names;
}

inline void unset_component_overrides(ScopedEnv& env) {
  for (const std::string& name : component_override_vars()) env.unset(name);
}

// A sandbox for an install: no override variable set, the runtime folder `dir/runtime` (not
// made) and a PATH of one empty folder, so that nothing of the machine's own is found.
inline std::filesystem::path isolate_runtime(ScopedEnv& env, TempDir& dir) {
  unset_component_overrides(env);
  const std::filesystem::path runtime = dir / "runtime";
  env.set("VT_RUNTIME_DIR", runtime.string());
  env.set("PATH", dir.mkdir("empty-bin").string());
  return runtime;
}

// Points the override variable of every component but those `missing` at `present`, so that the
// status finds them (any existing object counts) and an install takes only the missing ones.
inline void set_overrides_except(ScopedEnv& env, const std::filesystem::path& present,
                                 std::initializer_list<platform::RuntimeComponent> missing) {
  for (const platform::RuntimeComponentRow& row : platform::kRuntimeComponents) {
    if (std::find(missing.begin(), missing.end(), row.component) != missing.end()) continue;
    env.set(row.override_var, present.string());
  }
}

// Points every program's variable, companions included, at `program`: the pipeline's lookup
// finds each there.
inline void set_program_overrides(ScopedEnv& env, const std::filesystem::path& program) {
  for (const platform::RuntimeComponentRow& row : platform::kRuntimeComponents) {
    if (row.program != nullptr) env.set(row.override_var, program.string());
    if (row.companion_program != nullptr) env.set(row.companion_override_var, program.string());
  }
}

}  // namespace vt::test
