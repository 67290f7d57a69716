// An exclusive lock on a file, held by one open handle of this process. The operating system
// releases it when the handle closes or the process ends, however it ends (also SIGKILL or a
// power cut), so a lock never outlives its holder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

namespace vt::platform {

// A code of our own, beside the OS's codes: the lock is held by another holder (another process
// or another handle of this one). Its os_error_text is "the lock is held by another process".
inline constexpr int kLockHeldError = -2;

enum class LockWait {
  until_free,   // block until every other holder has let go
  fail_if_held  // answer kLockHeldError at once
};

// A held lock; released on destruction.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  bool held() const { return handle_ != kNone; }
  void release();

 private:
  friend int lock_file(const std::filesystem::path& path, LockWait wait, FileLock& out);
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor on Linux, a HANDLE on Windows
};

// Opens (creating when missing, never through a link) the lock file at `path` and locks it
// exclusively; 0, kLockHeldError, or the OS error code.
int lock_file(const std::filesystem::path& path, LockWait wait, FileLock& out);

}  // namespace vt::platform
