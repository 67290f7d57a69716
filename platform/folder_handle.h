// Folders and files reached from an open folder one name at a time, never through a link, so
// that what is written lands where its names lead and nowhere a link points. Each call returns
// 0 or the OS error code, whose text is os_error_text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::platform {

// An open folder; closed on destruction.
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();
  bool is_open() const { return fd_ >= 0; }
  int native() const { return fd_; }

 private:
  friend int open_folder(const std::filesystem::path&, FolderHandle&);
  friend int duplicate_folder(const FolderHandle&, FolderHandle&);
  friend int open_child_folder(const FolderHandle&, const std::string&, bool, FolderHandle&);
  int fd_ = -1;
};

// What stands under a name, the name itself not followed.
enum class EntryKind { missing, folder, file, link, other };

// Opens the folder at `path` (links on the way followed: it is the caller's own folder).
int open_folder(const std::filesystem::path& path, FolderHandle& out);
// A second handle on the same folder.
int duplicate_folder(const FolderHandle& folder, FolderHandle& out);
// What stands under `name` in `dir`; missing also when it cannot be examined.
EntryKind entry_kind(const FolderHandle& dir, const std::string& name);
// Opens the folder `name` in `dir`, first creating it when `create` and nothing stands there.
// Something other than a real folder under that name (a link above all) is not opened: the
// result is ENOTDIR, also when `name` is a link to a folder.
int open_child_folder(const FolderHandle& dir, const std::string& name, bool create,
                      FolderHandle& out);
// Removes the file or link `name` in `dir`; nothing there is fine, a folder gives EISDIR.
int remove_non_folder(const FolderHandle& dir, const std::string& name);

// One entry of a folder: its name and what stands there (a link is not followed).
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};
// The entries of `dir` in the order the system lists them, without "." and "..". An entry that
// cannot be examined is an error, never passed over.
int list_folder(const FolderHandle& dir, std::vector<FolderEntry>& out);

// What walk_folder_tree hands its callbacks: the names of the folder below the walk's root (empty
// for the root), the open folder, and for `visit` one of its entries.
struct TreeVisit {
  const std::vector<std::string>& at;
  const FolderHandle& dir;
  const FolderEntry* entry = nullptr;  // null for `leave`
};
using TreeCallback = std::function<int(const TreeVisit&)>;
// Walks the tree below `root` depth first and never through a link: `visit` for every entry of a
// folder, then the walk goes into that folder's sub-folders in listing order, and `leave` (when
// given) for each folder once everything below it was walked, `root` last. A callback that
// answers nonzero stops the walk with that answer. Only the folder being walked is held open
// (the walk climbs back up through "..", checking it reaches the folder it came from), so the
// descriptors it needs do not grow with the depth and no path is ever formed. 0, a callback's
// answer, or the OS error of a folder that cannot be opened or listed (ESTALE: a folder was
// moved while it was walked).
int walk_folder_tree(const FolderHandle& root, const TreeCallback& visit,
                     const TreeCallback& leave = nullptr);
// Removes `path` with everything below it, never through a link (a link is removed itself);
// nothing there is fine. Walks as walk_folder_tree does, so depth costs no descriptors.
int remove_tree(const std::filesystem::path& path);
// Makes the entries of `dir` durable (fsync of the folder).
int sync_open_folder(const FolderHandle& dir);
// Makes the contents of the regular file `name` in `dir` durable; a link there is not followed.
int sync_file_in(const FolderHandle& dir, const std::string& name);

// A new regular file being written in a folder.
class NewFile {
 public:
  NewFile() = default;
  NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();
  // Writes all bytes (a write interrupted by the system is repeated).
  int write(std::string_view bytes);
  // Sets the permission bits and closes the file.
  int finish(std::filesystem::perms perms);

 private:
  friend int create_new_file(const FolderHandle&, const std::string&, NewFile&);
  int fd_ = -1;
};

// Creates `name` in `dir` for writing, replacing a file or link there (never following one).
int create_new_file(const FolderHandle& dir, const std::string& name, NewFile& out);
// Copies the regular file `from` in `from_dir` (a link there is not followed) to a new file
// `to` in `to_dir` with the permission bits `perms`.
int copy_file_between(const FolderHandle& from_dir, const std::string& from,
                      const FolderHandle& to_dir, const std::string& to,
                      std::filesystem::perms perms);
// Makes `name` in `dir` a symbolic link with the text `target` (replacing a file or link).
int make_symlink(const FolderHandle& dir, const std::string& name, const std::string& target);
// The text of the link `name` in `dir`.
int read_symlink(const FolderHandle& dir, const std::string& name, std::string& out);
// Gives the file `from` in `from_dir` the second name `to` in `to_dir` (a link `from` is not
// followed: the new name is then a link with the same text).
int hard_link(const FolderHandle& from_dir, const std::string& from, const FolderHandle& to_dir,
              const std::string& to);

}  // namespace vt::platform
