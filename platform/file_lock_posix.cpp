#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vt::platform {

void FileLock::release() {
  if (handle_ == kNone) return;
  ::close(static_cast<int>(handle_));  // closing the description drops its flock
  handle_ = kNone;
}

int lock_file(const std::filesystem::path& path, LockWait wait, FileLock& out) {
  out.release();
  // flock locks belong to the open file description, so two opens in one process exclude each
  // other just as two processes do.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  const int operation = LOCK_EX | (wait == LockWait::fail_if_held ? LOCK_NB : 0);
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    const int code = errno == EWOULDBLOCK ? kLockHeldError : errno;
    ::close(fd);
    return code;
  }
  out.handle_ = fd;
  return 0;
}

}  // namespace vt::platform
