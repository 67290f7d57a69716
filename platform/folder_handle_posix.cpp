#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace vt::platform {

namespace {

constexpr size_t kCopyBuffer = 64 * 1024;

int close_fd(int& fd) {
  if (fd < 0) return 0;
  const int rc = ::close(fd);
  fd = -1;
  return rc == 0 ? 0 : errno;
}

}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  close_fd(fd_);
}

int open_folder(const std::filesystem::path& path, FolderHandle& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  out = FolderHandle();
  out.fd_ = fd;
  return 0;
}

int duplicate_folder(const FolderHandle& folder, FolderHandle& out) {
  const int fd = ::fcntl(folder.native(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  out = FolderHandle();
  out.fd_ = fd;
  return 0;
}

EntryKind entry_kind(const FolderHandle& dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir.native(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::missing;
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

int open_child_folder(const FolderHandle& dir, const std::string& name, bool create,
                      FolderHandle& out) {
  if (create && ::mkdirat(dir.native(), name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  const int fd =
      ::openat(dir.native(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
  out = FolderHandle();
  out.fd_ = fd;
  return 0;
}

int remove_non_folder(const FolderHandle& dir, const std::string& name) {
  switch (entry_kind(dir, name)) {
    case EntryKind::missing:
      return 0;
    case EntryKind::folder:
      return EISDIR;
    default:
      break;
  }
  if (::unlinkat(dir.native(), name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

NewFile::~NewFile() {
  close_fd(fd_);
}

int NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int NewFile::finish(std::filesystem::perms perms) {
  if (::fchmod(fd_, static_cast<mode_t>(perms)) != 0) {
    const int error = errno;
    close_fd(fd_);
    return error;
  }
  return close_fd(fd_);
}

int create_new_file(const FolderHandle& dir, const std::string& name, NewFile& out) {
  if (const int rc = remove_non_folder(dir, name); rc != 0) return rc;
  const int fd = ::openat(dir.native(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close_fd(out.fd_);
  out.fd_ = fd;
  return 0;
}

int copy_file_between(const FolderHandle& from_dir, const std::string& from,
                      const FolderHandle& to_dir, const std::string& to,
                      std::filesystem::perms perms) {
  int in = ::openat(from_dir.native(), from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  NewFile out;
  int rc = create_new_file(to_dir, to, out);
  std::vector<char> buffer(kCopyBuffer);
  while (rc == 0) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = errno;
    if (n <= 0) break;
    rc = out.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  if (rc == 0) rc = out.finish(perms);
  close_fd(in);
  return rc;
}

int make_symlink(const FolderHandle& dir, const std::string& name, const std::string& target) {
  if (const int rc = remove_non_folder(dir, name); rc != 0) return rc;
  return ::symlinkat(target.c_str(), dir.native(), name.c_str()) == 0 ? 0 : errno;
}

int read_symlink(const FolderHandle& dir, const std::string& name, std::string& out) {
  std::string text(static_cast<size_t>(PATH_MAX), '\0');
  const ssize_t n = ::readlinkat(dir.native(), name.c_str(), text.data(), text.size());
  if (n < 0) return errno;
  text.resize(static_cast<size_t>(n));
  out = std::move(text);
  return 0;
}

int hard_link(const FolderHandle& from_dir, const std::string& from, const FolderHandle& to_dir,
              const std::string& to) {
  if (const int rc = remove_non_folder(to_dir, to); rc != 0) return rc;
  return ::linkat(from_dir.native(), from.c_str(), to_dir.native(), to.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace vt::platform
