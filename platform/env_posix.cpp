#include <cstdlib>

#include "platform/platform.h"

namespace vt::platform {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_var_os(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

#ifdef _WIN32
const char kPathListSeparator = ';';
#else
const char kPathListSeparator = ':';
#endif

std::vector<std::filesystem::path> split_path_list_posix(std::string_view value) {
  std::vector<std::filesystem::path> out;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) out.emplace_back(std::string(value.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::vector<std::filesystem::path> split_path_list_windows(std::string_view value) {
  std::vector<std::filesystem::path> out;
  std::string entry;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!entry.empty()) out.emplace_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) out.emplace_back(entry);
  return out;
}

std::vector<std::filesystem::path> split_path_list(std::string_view value) {
#ifdef _WIN32
  return split_path_list_windows(value);
#else
  return split_path_list_posix(value);
#endif
}

}  // namespace vt::platform
