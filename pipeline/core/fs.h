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
// Replaces the file's content whole, or creates it, through a temporary file renamed over it: on
// failure the earlier content stays (platform::write_whole_file). A FIFO, device or socket at
// the path, or where its link leads, is neither opened nor replaced: "not a regular file".
Status write_file(const std::filesystem::path& path, std::string_view bytes);
// Removes a file (or an empty folder); nothing there is fine.
Status remove_if_present(const std::filesystem::path& path);
// Creates the folder and every missing parent; an existing folder is fine.
Status create_dir_all(const std::filesystem::path& path);
// Something exists at `path`, a link followed to what it names (a file, a folder or anything
// else); false also when it cannot be examined.
bool path_exists(const std::filesystem::path& path);
// Something stands under the name `path`: a link counts itself, also one that leads nowhere;
// false also when it cannot be examined.
bool entry_exists(const std::filesystem::path& path);
// Copies a regular file, replacing the destination; a folder fails with the OS's EISDIR text. A
// FIFO, device or socket at the destination is not opened: "not a regular file".
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Why a write into a project is refused (check_project_writes).
inline constexpr const char* kNotARegularFile = "it is not a regular file";
inline constexpr const char* kLinkLeadsOutside =
    "it is a link that leads outside the project folder";
inline constexpr const char* kLinkToNonFile =
    "it is a link to something that is not a regular file";
inline constexpr const char* kLinkToNonFolder = "it is a link to something that is not a folder";
// "will not write {path}: {why}".
Error refused_write(const std::filesystem::path& path, std::string_view why);

}  // namespace vt
