// Folders and files reached from an open folder one name at a time, never through a link, so
// that what is written lands where its names lead and nowhere a link points. Each call returns
// 0 or the OS error code, whose text is os_error_text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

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
