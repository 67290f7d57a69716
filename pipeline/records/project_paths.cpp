#include "pipeline/records/project_paths.h"

namespace vt {

// operator/ does not double a trailing separator.
std::filesystem::path mapping_json_path(const std::filesystem::path& project) {
  return project / "work" / "mapping.json";
}

std::filesystem::path palette_json_path(const std::filesystem::path& project) {
  return project / "work" / "palette.json";
}

std::filesystem::path final_video_path(const std::filesystem::path& project) {
  return project / "hf" / "renders" / "final.mp4";
}

std::filesystem::path project_lock_path(const std::filesystem::path& project) {
  return project / ".vantorel.lock";
}

}  // namespace vt
