#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt::platform {

std::string path_to_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string os_error_text(int code) {
  if (code == kNulByteError) return "nul byte found in provided data";
  if (code == kLockHeldError) return "the lock is held by another process";
  if (code == kNotRegularFileError) return kNotRegularFileText;
  char buffer[256];
  // GNU strerror_r: returns a pointer to the message, which may or may not be `buffer`.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

bool is_already_exists(int code) {
  return code == EEXIST;
}

}  // namespace vt::platform
