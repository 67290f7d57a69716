#include "platform/file_publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vt::platform {
namespace {

// fsync of a file or folder opened read-only (Linux syncs through any descriptor).
int sync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

}  // namespace

int publish_file(const std::filesystem::path& finished, const std::filesystem::path& target) {
  if (int rc = sync_path(finished, O_NOFOLLOW)) return rc;
  if (::rename(finished.c_str(), target.c_str()) != 0) return errno;
  // The new name is durable once its folder is synced; the file is in place already, so a
  // folder that cannot be synced is no failure.
  const std::filesystem::path folder = target.parent_path();
  sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
  return 0;
}

}  // namespace vt::platform
