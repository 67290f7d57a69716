/*
 * Reads environment variables and splits or joins path lists using the POSIX ':' separator,
 * passing list work on to the shared _posix helpers.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace vt::platform {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  // env_var gives none both when the variable is unset and when its bytes fail is_valid_utf8,
  // while env_var_os returns any bytes as they are.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_var_os(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

const char kPathListSeparator = ':';

std::vector<std::filesystem::path> split_path_list(std::string_view value) {
  return split_path_list_posix(value);
}

std::string join_path_list(const std::vector<std::filesystem::path>& entries) {
  return join_path_list_posix(entries);
}

}  // namespace vt::platform
