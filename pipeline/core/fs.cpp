/*
 * Wraps the platform module's file calls so each failure becomes an Error with the OS code and
 * text, through os_status or os_error. read_text_file adds a UTF-8 check on top of read_file.
 * create_dir_all builds folders one level at a time with make_one_dir, which tells it when a
 * missing parent is the cause.
 */
#include "pipeline/core/fs.h"

#include <system_error>

#include "platform/files.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// One folder; fine when a folder is already there.
Status make_one_dir(const fs::path& path, bool& missing_parent) {
  missing_parent = false;
  Status made = os_status(platform::make_dir(path));
  if (made) return made;
  const OsError* os = made.error().info<OsError>();
  // An already-exists failure counts as success only when a folder stands there; a file at the
  // path stays an error.
  const bool exists = os != nullptr && os->already_exists();
  std::error_code ec;
  if (exists && fs::is_directory(path, ec)) return {};
  // A failure other than already-exists, with the parent absent, is the one case that sends
  // create_dir_all up to make the parents first.
  missing_parent = !exists && !path_exists(path.parent_path());
  return made;
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  std::string bytes;
  if (int code = platform::read_whole_file(path, bytes)) return os_error(code);
  return bytes;
}

Result<std::string> read_text_file(const fs::path& path) {
  VT_ASSIGN_OR_RETURN(std::string bytes, read_file(path));
  if (!platform::is_valid_utf8(bytes)) return Error(kInvalidUtf8);
  return bytes;
}

Error refused_write(const fs::path& path, std::string_view why) {
  return Error("will not write " + platform::path_to_text(path) + ": " + std::string(why));
}

Status write_file(const fs::path& path, std::string_view bytes) {
  return os_status(platform::write_whole_file(path, bytes));
}

Status remove_if_present(const fs::path& path) {
  return os_status(platform::remove_if_present(path));
}

Status create_dir_all(const fs::path& path) {
  if (path.empty()) return {};
  bool missing_parent = false;
  Status first = make_one_dir(path, missing_parent);
  if (first.ok() || !missing_parent) return first;
  const fs::path parent = path.parent_path();
  // parent_path of "/" is "/" and of a bare name is empty, so the recursion stops at the top.
  if (parent.empty() || parent == path) return first;
  VT_TRY(create_dir_all(parent));
  return make_one_dir(path, missing_parent);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link still counts; on failure it yields a
  // status that exists() reads as false.
  return fs::exists(fs::symlink_status(path, ec));
}

Status copy_file(const fs::path& from, const fs::path& to) {
  return os_status(platform::copy_regular_file(from, to));
}

}  // namespace vt
