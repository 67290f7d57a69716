/*
 * Turns lock_file's code into a Result: the held-lock code becomes kProjectBusyMessage, other
 * nonzero codes an OS error, and zero returns the lock.
 */
#include "pipeline/stages/project_lock.h"

#include "pipeline/records/project_paths.h"

namespace vt {

Result<platform::FileLock> lock_project(const std::filesystem::path& project) {
  platform::FileLock lock;
  const int rc =
      platform::lock_file(project_lock_path(project), platform::LockWait::fail_if_held, lock);
  if (rc == platform::kLockHeldError) return Error(kProjectBusyMessage);
  if (rc != 0) return os_error(rc);
  return lock;
}

}  // namespace vt
