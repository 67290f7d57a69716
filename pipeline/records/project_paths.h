// The fixed layout of a project folder.
#pragma once

#include <filesystem>

namespace vt {

std::filesystem::path mapping_json_path(const std::filesystem::path& project);
std::filesystem::path palette_json_path(const std::filesystem::path& project);
std::filesystem::path final_video_path(const std::filesystem::path& project);
// The lock file that a job making a video holds for as long as it works on the project.
std::filesystem::path project_lock_path(const std::filesystem::path& project);

}  // namespace vt
