/*
 * Finds Linux user folders from environment variables, the XDG user-dirs.dirs file and the
 * password database. home_dir prefers HOME. documents_dir tries XDG_DOCUMENTS_DIR, then that key
 * in user-dirs.dirs under XDG_CONFIG_HOME or ~/.config, then ~/Documents. Relative variable values
 * count as unset.
 */
#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "platform/platform.h"

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

// An environment variable that holds an absolute path (XDG ignores relative ones).
std::optional<fs::path> absolute_env(const char* name) {
  // env_var gives none for a value that is not UTF-8, so such a value is also treated as unset.
  auto value = env_var(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Value of `key` in user-dirs.dirs: a line `KEY="$HOME/Documents"` or `KEY="/abs/path"`.
std::optional<fs::path> user_dirs_entry(const fs::path& file, std::string_view key,
                                        const fs::path& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<fs::path> found;
  // found is only overwritten, so the last valid line for the key wins; a missing file ends the
  // loop at once with none.
  while (std::getline(in, line)) {
    size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos || line[pos] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(pos);
    // A longer key sharing the prefix, such as XDG_DOCUMENTS_DIR_X=, fails the '=' check that
    // follows.
    if (rest.substr(0, key.size()) != key) continue;
    rest.remove_prefix(key.size());
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    // The value must start with a double quote; text after the closing quote is ignored.
    if (rest.size() < 2 || rest.front() != '"') continue;
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = rest.substr(1, close - 1);
    constexpr std::string_view kHome = "$HOME";
    // "$HOME" counts only before '/' or at the end: "$HOME/Documents" gives tail "Documents" and
    // home/"Documents", while "$HOMEX" is neither form and is skipped.
    if (value.substr(0, kHome.size()) == kHome &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      std::string tail(value.substr(kHome.size()));
      while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
      // "$HOME/" alone means the home folder itself, which XDG treats as unset.
      found = tail.empty() ? std::nullopt : std::optional<fs::path>(home / tail);
    } else if (!value.empty() && value.front() == '/') {
      // Any other value must be absolute; a relative one leaves found as it was.
      found = fs::path(std::string(value));
    }
  }
  return found;
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = env_var("HOME"); home && !home->empty()) return fs::path(*home);
  // sysconf gives -1 when there is no fixed limit, and then 16384 bytes are used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry; an empty pw_dir also gives
  // none.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return fs::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> documents_dir() {
  if (auto dir = absolute_env("XDG_DOCUMENTS_DIR")) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  if (auto dir = user_dirs_entry(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR", *home)) return dir;
  // Returned whether or not the folder exists.
  return *home / "Documents";
}

std::optional<fs::path> local_data_dir() {
  if (auto dir = absolute_env("XDG_DATA_HOME")) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

}  // namespace vt::platform
