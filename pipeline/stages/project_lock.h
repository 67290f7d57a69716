// One job at a time per project folder, across processes.
#pragma once

#include <filesystem>

#include "pipeline/core/error.h"
#include "platform/file_lock.h"

namespace vt {

inline constexpr const char* kProjectBusyMessage =
    "another Vantorel window is already making a video in this project folder";

// Takes the project's lock file (project_lock_path) without waiting: kProjectBusyMessage when
// another job holds it, the OS error when the file cannot be opened. The lock is let go when the
// returned value is dropped or the process ends, however it ends.
Result<platform::FileLock> lock_project(const std::filesystem::path& project);

}  // namespace vt
