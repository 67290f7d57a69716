// Whole-file operations on the operating system's own calls. Each returns 0 or the OS error
// code (errno on Linux, GetLastError on Windows), whose text is os_error_text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::platform {

// Opens a C stream on the file with an fopen mode ("rb", "wb", …); null with errno set on
// failure. Windows: the path's wide form, so every path opens.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Reads the whole file into `out`.
int read_whole_file(const std::filesystem::path& path, std::string& out);
// Replaces the file's content whole, or creates it: the bytes go to a temporary file in the same
// folder, which is synced and renamed over the file. On any failure the file keeps its earlier
// content byte for byte and the temporary file is removed (only a process killed during the write
// leaves it behind).
int write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// Removes a file (or an empty folder); nothing there is no failure.
int remove_if_present(const std::filesystem::path& path);
// Creates one folder. `already_exists` is set when the failure was that something exists there.
int make_dir(const std::filesystem::path& path, bool& already_exists);
// Copies the contents and permissions of a regular file over `to` (created or truncated).
// Nothing is written when `from` is not a regular file: a folder gives EISDIR, any other kind
// EINVAL.
int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vt::platform
