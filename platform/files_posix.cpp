#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/folder_handle.h"
#include "platform/platform.h"
#include "platform/temp_files.h"

namespace vt::platform {
namespace {

// Closes a descriptor when it goes out of scope unless released.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release_and_close() {
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0 ? 0 : errno;
  }
};

int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes a file's contents durable; a link there is not followed.
int sync_file(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return errno;
  if (::fsync(file.fd) != 0) return errno;
  return file.release_and_close();
}

// Renames `from` over `to`; the new name is durable once its folder is synced. The file is in
// place already by then, so a folder that cannot be synced is no failure.
int rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  sync_folder(folder_of(to));
  return 0;
}

// Reads `fd` to its end, handing each piece to `sink`; returns 0 or errno.
template <class Sink>
int read_all(int fd, Sink&& sink) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int rc = sink(std::string_view(buffer, static_cast<size_t>(n)))) return rc;
  }
}

}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& out) {
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  out.clear();
  return read_all(in.fd, [&](std::string_view piece) {
    out.append(piece);
    return 0;
  });
}

int write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // A symbolic link is kept: the file it names is the one replaced.
  std::filesystem::path target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = std::move(resolved);
  }
  bool replacing = false;
  if (::stat(target.c_str(), &info) == 0) {
    // A FIFO, a device or a socket is neither opened nor replaced by a file.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return kNotRegularFileError;
    replacing = S_ISREG(info.st_mode);
  }

  temp_files::remove_leftovers(target);
  temp_files::Name name(target);
  Fd out{-1};
  for (int attempt = 0; out.fd < 0; ++attempt) {
    if (attempt > 0) name.next();
    out.fd = ::open(name.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd < 0 && (!is_already_exists(errno) || attempt + 1 == temp_files::kAttempts))
      return errno;
  }
  // The replacement keeps the permissions of the file it replaces.
  int rc = 0;
  if (replacing && ::fchmod(out.fd, info.st_mode & 07777) != 0) rc = errno;
  if (rc == 0) rc = write_all(out.fd, bytes);
  if (rc == 0 && ::fsync(out.fd) != 0) rc = errno;
  if (rc == 0) rc = out.release_and_close();
  if (rc == 0) rc = rename_durably(name.path(), target);
  if (rc != 0) ::unlink(name.path().c_str());
  return rc;
}

int publish_file(const std::filesystem::path& finished, const std::filesystem::path& target) {
  if (const int rc = sync_file(finished); rc != 0) return rc;
  return rename_durably(finished, target);
}

int remove_if_present(const std::filesystem::path& path) {
  if (::remove(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

int make_dir(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  // A FIFO, device or socket at the destination (also through a link) is not opened, and a
  // destination that is the source itself is not truncated.
  struct stat existing {};
  if (::stat(to.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) return kNotRegularFileError;
    if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) return 0;
  }
  const mode_t mode = info.st_mode & 07777;
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, mode)};
  if (out.fd < 0) return errno;
  if (::fstat(out.fd, &existing) != 0) return errno;
  if (!S_ISREG(existing.st_mode)) return kNotRegularFileError;
  if (int rc = read_all(in.fd, [&](std::string_view piece) { return write_all(out.fd, piece); }))
    return rc;
  if (::fchmod(out.fd, mode) != 0) return errno;
  return out.release_and_close();
}

int sync_tree(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return 0;
  if (!S_ISDIR(info.st_mode)) return sync_file(path);
  FolderHandle root;
  if (const int rc = open_folder(path, root); rc != 0) return rc;
  return walk_folder_tree(
      root,
      [](const TreeVisit& v) {
        return v.entry->kind == EntryKind::file ? sync_file_in(v.dir, v.entry->name) : 0;
      },
      [](const TreeVisit& v) { return sync_open_folder(v.dir); });
}

int sync_folder(const std::filesystem::path& folder) {
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return errno;
  if (::fsync(dir.fd) != 0) return errno;
  return dir.release_and_close();
}

namespace temp_files {

unsigned long this_process_id() {
  return static_cast<unsigned long>(::getpid());
}

bool process_running(unsigned long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace temp_files

}  // namespace vt::platform
