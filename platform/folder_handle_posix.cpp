/*
 * Wraps POSIX folder descriptors so that file work happens relative to an open folder through the
 * *at calls instead of by full path. Children are opened and entries inspected without following a
 * final symlink. Each call returns 0 or an errno value. A new file is created exclusively once
 * whatever non-folder stood at its name is removed; it is then written in full and given its
 * permissions on finish. walk_folder_tree goes depth-first while holding one folder descriptor,
 * climbing back through ".." after checking its device and inode, and remove_tree builds on that
 * walk.
 */
#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string_view>
#include <vector>

namespace vt::platform {

namespace {

// Size of the one buffer copy_file_between reads into and writes from on each round.
constexpr size_t kCopyBuffer = 64 * 1024;

// Sets fd to -1 even when close fails, so a second call does nothing; an already closed descriptor
// gives 0.
int close_fd(int& fd) {
  if (fd < 0) return 0;
  const int rc = ::close(fd);
  fd = -1;
  return rc == 0 ? 0 : errno;
}

// Devices, pipes and sockets, being none of the three, count as other.
EntryKind kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::link;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  return EntryKind::other;
}

// The kind from the listing itself, when the file system gives it.
bool kind_from_listing(unsigned char type, EntryKind& kind) {
  // Only DT_UNKNOWN returns false, which sends list_folder to fstatat; types such as DT_FIFO map
  // to other without a stat.
  switch (type) {
    case DT_LNK:
      kind = EntryKind::link;
      return true;
    case DT_DIR:
      kind = EntryKind::folder;
      return true;
    case DT_REG:
      kind = EntryKind::file;
      return true;
    case DT_UNKNOWN:
      return false;
    default:
      kind = EntryKind::other;
      return true;
  }
}

// Deleter for the listing's unique_ptr; closedir also closes the descriptor given to fdopendir.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// A folder of the walk: who it is, and the sub-folders still to enter.
struct WalkLevel {
  // Device and inode say which folder this is, so the climb back through ".." can be checked
  // against them.
  dev_t device = 0;
  ino_t inode = 0;
  // Names of the entries listed as folders, entered in listing order; next is the index of the
  // next one.
  std::vector<std::string> folders;
  size_t next = 0;
};

}  // namespace

// The self check keeps the descriptor about to be kept from being closed first.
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
  // O_DIRECTORY makes a non-folder fail with ENOTDIR; O_CLOEXEC keeps the descriptor out of
  // started programs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Assigning a fresh handle closes any descriptor out held before.
  out = FolderHandle();
  out.fd_ = fd;
  return 0;
}

int duplicate_folder(const FolderHandle& folder, FolderHandle& out) {
  // The duplicate shares the open file description, so the folder's read position is shared too.
  const int fd = ::fcntl(folder.native(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  out = FolderHandle();
  out.fd_ = fd;
  return 0;
}

EntryKind entry_kind(const FolderHandle& dir, const std::string& name) {
  struct stat st {};
  // A symlink is reported as a link, not as its target; any fstatat failure, not only ENOENT,
  // reads as missing.
  if (::fstatat(dir.native(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::missing;
  }
  return kind_of(st.st_mode);
}

int open_child_folder(const FolderHandle& dir, const std::string& name, bool create,
                      FolderHandle& out) {
  // EEXIST is let through, and openat then decides: an existing folder opens, an existing file
  // fails with ENOTDIR.
  if (create && ::mkdirat(dir.native(), name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  const int fd =
      ::openat(dir.native(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW fails with ELOOP on a symlink; mapping it to ENOTDIR makes a link read like any
  // other non-folder.
  if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
  out = FolderHandle();
  out.fd_ = fd;
  return 0;
}

// Whatever entry_kind reports as missing counts as done, and so does an ENOENT from unlinkat when
// the entry vanished after the check.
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

// Short writes continue from where they stopped; a write of zero bytes gives EIO, so the loop
// cannot spin.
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

// fchmod runs on the written descriptor before it is closed; the descriptor is closed on either
// path, and a failed close is returned.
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
  // O_EXCL with O_NOFOLLOW fails with EEXIST if anything reappears at the name after the removal;
  // mode 0600 holds until finish sets perms.
  const int fd = ::openat(dir.native(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // Drops any file out was still holding.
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
  // When creation fails, the loop is skipped and rc is returned after in is closed.
  int rc = create_new_file(to_dir, to, out);
  std::vector<char> buffer(kCopyBuffer);
  while (rc == 0) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = errno;
    // n == 0 is end of file and ends with rc still 0; a failed read has set rc just before.
    if (n <= 0) break;
    rc = out.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  // On any failure, finish is skipped and out's destructor closes the file without setting perms.
  if (rc == 0) rc = out.finish(perms);
  close_fd(in);
  return rc;
}

// The target is stored as given text and is not checked; an existing non-folder is replaced, while
// a folder gives EISDIR.
int make_symlink(const FolderHandle& dir, const std::string& name, const std::string& target) {
  if (const int rc = remove_non_folder(dir, name); rc != 0) return rc;
  return ::symlinkat(target.c_str(), dir.native(), name.c_str()) == 0 ? 0 : errno;
}

int read_symlink(const FolderHandle& dir, const std::string& name, std::string& out) {
  std::string text(static_cast<size_t>(PATH_MAX), '\0');
  // readlinkat writes no terminating NUL, so the text is cut to the n bytes it reports.
  const ssize_t n = ::readlinkat(dir.native(), name.c_str(), text.data(), text.size());
  if (n < 0) return errno;
  text.resize(static_cast<size_t>(n));
  out = std::move(text);
  return 0;
}

int hard_link(const FolderHandle& from_dir, const std::string& from, const FolderHandle& to_dir,
              const std::string& to) {
  // Whatever non-folder stands at `to` is removed first; a folder there gives EISDIR.
  if (const int rc = remove_non_folder(to_dir, to); rc != 0) return rc;
  return ::linkat(from_dir.native(), from.c_str(), to_dir.native(), to.c_str(), 0) == 0 ? 0 : errno;
}

int list_folder(const FolderHandle& dir, std::vector<FolderEntry>& out) {
  // Cleared first, so a failure returns with out holding the entries read so far.
  out.clear();
  // The listing reads through a second descriptor; its position is shared, so it starts over.
  const int fd = ::fcntl(dir.native(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  ::rewinddir(listing.get());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    // A null result with errno still 0 is the end of the listing and returns 0; otherwise the read
    // error is returned.
    if (entry == nullptr) return errno;
    const std::string_view name = entry->d_name;
    // Dropping "." and ".." keeps walk_folder_tree from descending into them.
    if (name == "." || name == "..") continue;
    FolderEntry found{std::string(name), EntryKind::other};
    if (!kind_from_listing(entry->d_type, found.kind)) {
      struct stat st {};
      if (::fstatat(dir.native(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
      found.kind = kind_of(st.st_mode);
    }
    out.push_back(std::move(found));
  }
}

int walk_folder_tree(const FolderHandle& root, const TreeCallback& visit,
                     const TreeCallback& leave) {
  // Names from the root down to the current folder, handed to both callbacks.
  std::vector<std::string> at;
  std::vector<WalkLevel> levels;
  std::vector<FolderEntry> entries;
  FolderHandle current;
  // A duplicate, so that replacing current never closes the caller's root.
  if (const int rc = duplicate_folder(root, current); rc != 0) return rc;
  // Notes who the current folder is, visits its entries and notes its sub-folders.
  auto enter = [&]() -> int {
    // The reference is taken after emplace_back, so a reallocation by this push cannot leave it
    // dangling.
    WalkLevel& level = levels.emplace_back();
    struct stat st {};
    if (::fstat(current.native(), &st) != 0) return errno;
    level.device = st.st_dev;
    level.inode = st.st_ino;
    // entries is reused at every level, which is why the sub-folder names are copied into
    // level.folders.
    if (const int rc = list_folder(current, entries); rc != 0) return rc;
    for (const FolderEntry& entry : entries) {
      if (visit) {
        // Every entry, folders included, is visited before any sub-folder is entered; a non-zero
        // result stops the walk with that code.
        if (const int rc = visit(TreeVisit{at, current, &entry}); rc != 0) return rc;
      }
      // Only entries listed as folders are entered; a symlink to a folder is visited but not
      // followed.
      if (entry.kind == EntryKind::folder) level.folders.push_back(entry.name);
    }
    return 0;
  };
  if (const int rc = enter(); rc != 0) return rc;
  for (;;) {
    WalkLevel& level = levels.back();
    if (level.next < level.folders.size()) {
      // Copied, because enter() pushes onto levels and may move the vector this name lives in.
      const std::string name = level.folders[level.next++];
      FolderHandle child;
      // Opens without following, so a sub-folder replaced by a symlink after listing fails with
      // ENOTDIR.
      if (const int rc = open_child_folder(current, name, false, child); rc != 0) return rc;
      // Only the folder walked is held open: the walk climbs back through "..", so its
      // descriptors do not grow with the depth.
      current = std::move(child);
      at.push_back(name);
      // enter() may reallocate levels and invalidate `level`, so the loop restarts and reads
      // levels.back() again.
      if (const int rc = enter(); rc != 0) return rc;
      continue;
    }
    // Called once a folder's sub-folders are all done, with no entry and `at` still naming that
    // folder, the root included.
    if (leave) {
      if (const int rc = leave(TreeVisit{at, current, nullptr}); rc != 0) return rc;
    }
    levels.pop_back();
    // After the root has been left there is nothing to climb to.
    if (levels.empty()) return 0;
    at.pop_back();
    FolderHandle parent;
    if (const int rc = open_child_folder(current, "..", false, parent); rc != 0) return rc;
    struct stat st {};
    if (::fstat(parent.native(), &st) != 0) return errno;
    // ".." is the folder the walk came from unless the tree was moved meanwhile.
    if (st.st_dev != levels.back().device || st.st_ino != levels.back().inode) return ESTALE;
    current = std::move(parent);
  }
}

int remove_tree(const std::filesystem::path& path) {
  struct stat st {};
  // A path that does not exist is already removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  // A non-folder, including a symlink to a folder, is unlinked itself rather than walked.
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  FolderHandle root;
  if (const int rc = open_folder(path, root); rc != 0) return rc;
  std::vector<FolderEntry> left;
  const int rc = walk_folder_tree(
      root,
      [](const TreeVisit& v) {
        // Non-folders go while their folder is listed; folders stay for the leave callback.
        return v.entry->kind == EntryKind::folder ? 0 : remove_non_folder(v.dir, v.entry->name);
      },
      [&left](const TreeVisit& v) {
        // Its sub-folders were emptied before this.
        if (const int listed = list_folder(v.dir, left); listed != 0) return listed;
        for (const FolderEntry& entry : left) {
          // AT_REMOVEDIR removes each now-empty sub-folder; the folder itself goes when its own
          // parent is left, and the root last by path.
          if (::unlinkat(v.dir.native(), entry.name.c_str(), AT_REMOVEDIR) != 0) return errno;
        }
        return 0;
      });
  if (rc != 0) return rc;
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int sync_open_folder(const FolderHandle& dir) {
  // fsync on a folder descriptor makes its changes to entries durable.
  return ::fsync(dir.native()) == 0 ? 0 : errno;
}

int sync_file_in(const FolderHandle& dir, const std::string& name) {
  const int fd = ::openat(dir.native(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  // A failed close is reported only when fsync succeeded, so the first error wins.
  if (::close(fd) != 0 && rc == 0) rc = errno;
  return rc;
}

}  // namespace vt::platform
