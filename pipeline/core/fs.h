// File helpers whose errors are the operating system's own text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt {

// Whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);
// Whole file that must be valid UTF-8 ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_text_file(const std::filesystem::path& path);
// Creates or truncates the file and writes the bytes whole.
Status write_file(const std::filesystem::path& path, std::string_view bytes);
// Creates the folder and every missing parent; an existing folder is fine.
Status create_dir_all(const std::filesystem::path& path);
// Copies a file, replacing the destination.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Error from a std::error_code in the OS form.
Error error_from(const std::error_code& ec);

}  // namespace vt
