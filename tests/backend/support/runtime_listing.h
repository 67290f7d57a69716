// What an install leaves in the runtime folder besides the component folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "backend/runtime/component.h"

namespace vt::test {

// The lock file that installs of `component` take in the runtime folder ("install-Ffmpeg.lock").
// It stays there by design: removing it could let two installs hold two different files.
inline std::string install_lock_name(backend::Component component) {
  return "install-" + std::string(backend::component_variant_name(component)) + ".lock";
}

// Names in the runtime folder other than the component folders and their lock files: what an
// attempt left behind.
inline std::vector<std::string> leftovers(const std::filesystem::path& runtime) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(runtime)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    const std::string name = entry.path().filename().string();
    bool expected = false;
    for (backend::Component c : backend::kAllComponents) {
      expected |= name == backend::component_folder(c) || name == install_lock_name(c);
    }
    if (!expected) out.push_back(name);
  }
  return out;
}

}  // namespace vt::test
