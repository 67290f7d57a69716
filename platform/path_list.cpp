// Both rules of splitting and joining PATH, built on every platform so that each is tested
// everywhere.
#include "platform/platform.h"

namespace vt::platform {

std::vector<std::filesystem::path> split_path_list_posix(std::string_view value) {
  std::vector<std::filesystem::path> out;
  size_t start = 0;
  // Using <= lets the part after a trailing ':' be seen: "a::b:" gives "a", skips the empty parts
  // at 2 and 5, gives "b", and stops at start 6.
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) out.push_back(path_from_text(value.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::vector<std::filesystem::path> split_path_list_windows(std::string_view value) {
  std::vector<std::filesystem::path> out;
  std::string entry;
  bool quoted = false;
  // Quotes are dropped as they toggle: "\"C:\\a;b\";D:\\" gives C:\a;b and D:\; an unclosed quote
  // groups to the end.
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!entry.empty()) out.push_back(path_from_text(entry));
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) out.push_back(path_from_text(entry));
  return out;
}

std::string join_path_list_posix(const std::vector<std::filesystem::path>& entries) {
  std::string out;
  for (const std::filesystem::path& entry : entries) {
    const std::string text = path_to_text(entry);
    // An entry with ':' would split on reading, so it is left out.
    if (text.empty() || text.find(':') != std::string::npos) continue;
    if (!out.empty()) out += ':';
    out += text;
  }
  return out;
}

std::string join_path_list_windows(const std::vector<std::filesystem::path>& entries) {
  std::string out;
  for (const std::filesystem::path& entry : entries) {
    const std::string text = path_to_text(entry);
    if (text.empty() || text.find('"') != std::string::npos) continue;
    if (!out.empty()) out += ';';
    // Quoting protects a ';' inside; entries with a quote were skipped above, because splitting
    // removes quotes.
    out += text.find(';') == std::string::npos ? text : '"' + text + '"';
  }
  return out;
}

}  // namespace vt::platform
