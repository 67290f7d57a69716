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
// Creates or truncates the file and writes the bytes whole.
int write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// Creates one folder. `already_exists` is set when the failure was that something exists there.
int make_dir(const std::filesystem::path& path, bool& already_exists);
// Copies the contents and permissions of a regular file over `to` (created or truncated).
// `not_regular` is set, and nothing is written, when `from` is not a regular file.
int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                      bool& not_regular);

}  // namespace vt::platform
