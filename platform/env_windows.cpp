/*
 * Reads environment variables through the UTF-16 Windows API and converts them to narrow strings;
 * path lists use ';' and go to the _windows helpers.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/wide_windows.h"

namespace vt::platform {
namespace {

// The variable's value as UTF-16; none when unset.
std::optional<std::wstring> wide_env(const char* name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A return of 0 is ambiguous: an unset variable sets ERROR_ENVVAR_NOT_FOUND, while a set but
    // empty one leaves the code cleared here.
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // A fitting value returns its length without the NUL. For a 300-character value, the first
    // call returns 301, the buffer grows to 301 and the next call returns 300.
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
  auto value = wide_env(name);
  // Unlike env_var_os, values that fail wide_is_valid are treated as absent.
  if (!value || !wide_is_valid(*value)) return std::nullopt;
  return from_wide(*value);
}

std::optional<std::string> env_var_os(const char* name) {
  auto value = wide_env(name);
  if (!value) return std::nullopt;
  return from_wide(*value);
}

const char kPathListSeparator = ';';

std::vector<std::filesystem::path> split_path_list(std::string_view value) {
  return split_path_list_windows(value);
}

std::string join_path_list(const std::vector<std::filesystem::path>& entries) {
  return join_path_list_windows(entries);
}

}  // namespace vt::platform
