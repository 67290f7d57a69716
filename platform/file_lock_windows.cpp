/*
 * On Windows, lock_file opens the lock file with read, write and delete sharing so other holders
 * can open it too. It takes an exclusive LockFileEx lock on the whole byte range and hands the
 * handle to FileLock, whose release closes it.
 */
#include "platform/file_lock.h"

#include <windows.h>

namespace vt::platform {

void FileLock::release() {
  if (handle_ == kNone) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing the handle unlocks its range
  handle_ = kNone;
}

int lock_file(const std::filesystem::path& path, LockWait wait, FileLock& out) {
  // A reused out drops its earlier lock first, so that handle is not leaked.
  out.release();
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at the path is opened itself, never followed.
  const HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
  if (wait == LockWait::fail_if_held) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  // A zeroed OVERLAPPED starts the range at offset 0. MAXDWORD low and high lengths then cover
  // every byte.
  OVERLAPPED whole{};
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    // With LOCKFILE_FAIL_IMMEDIATELY, a range held by another handle fails with
    // ERROR_LOCK_VIOLATION, which maps to kLockHeldError.
    return code == ERROR_LOCK_VIOLATION ? kLockHeldError : static_cast<int>(code);
  }
  out.handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

}  // namespace vt::platform
