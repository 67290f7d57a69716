// Whole-file operations on the operating system's own calls. Each returns 0 or the OS error
// code (errno on Linux, GetLastError on Windows), whose text is os_error_text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::platform {

// A code of our own, beside the OS's codes: what stands at the path (or where its link leads) is
// a FIFO, a device or a socket, which a write of a whole file neither opens nor replaces. Its
// os_error_text is kNotRegularFileText.
inline constexpr int kNotRegularFileError = -3;
inline constexpr const char* kNotRegularFileText = "not a regular file";

// Opens a C stream on the file with an fopen mode ("rb", "wb", …); null with errno set on
// failure. Windows: the path's wide form, so every path opens.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Reads the whole file into `out`.
int read_whole_file(const std::filesystem::path& path, std::string& out);
// Replaces the file's content whole, or creates it: the bytes go to a temporary file in the same
// folder, ".{name}.{pid}-{n}.tmp", which is synced and renamed over the file. On any failure the
// file keeps its earlier content byte for byte and the temporary file is removed. A link is
// followed: the file it leads to is replaced. A FIFO, device or socket there (also through a
// link) gives kNotRegularFileError and nothing is written. Temporary files of the same record
// that an ended writer left (a process killed during its write) are removed first.
int write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// Makes a finished file the one at `target` in one step, durably: a reader of `target` sees the
// earlier file or the new one, each whole, also after a crash or power cut. `finished` is
// flushed to the disk and renamed over `target` (replacing a file there), and the rename is made
// durable as write_whole_file's is. On failure `target` is unchanged and `finished` stays where
// it was. A link at `target` is replaced itself, not the file it names.
int publish_file(const std::filesystem::path& finished, const std::filesystem::path& target);
// Removes a file (or an empty folder); nothing there is no failure.
int remove_if_present(const std::filesystem::path& path);
// Creates one folder; something already there fails with a code of is_already_exists.
int make_dir(const std::filesystem::path& path);
// Copies the contents and permissions of a regular file over `to` (created or truncated).
// Nothing is written when `from` is not a regular file: a folder gives EISDIR, any other kind
// EINVAL. A FIFO, device or socket at `to` (also through a link) gives kNotRegularFileError and
// is not opened; when `to` is `from` itself, nothing is done.
int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes durable what lies at `path`: a file's contents; for a folder, the contents of every
// regular file below it, then the entries of each folder, a folder after everything below it and
// `path` itself last. Links are never followed (a link is an entry of its folder). Once this
// returned 0, what was written there survives a power cut; a rename that follows can therefore
// not reach the disk before what it makes visible.
int sync_tree(const std::filesystem::path& path);
// Makes the entries of a folder durable: a creation, removal or rename in it.
int sync_folder(const std::filesystem::path& folder);

}  // namespace vt::platform
