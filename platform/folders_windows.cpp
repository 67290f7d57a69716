/*
 * Reads the user's folders from the Windows known-folder API, each empty when the lookup fails.
 */
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/platform.h"

namespace vt::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> out;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK && path != nullptr) {
    out = std::filesystem::path(path);
  }
  // Freed on every path, since SHGetKnownFolderPath requires it even on failure; a null pointer is
  // accepted.
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  return known_folder(FOLDERID_Profile);
}

std::optional<std::filesystem::path> documents_dir() {
  return known_folder(FOLDERID_Documents);
}

std::optional<std::filesystem::path> local_data_dir() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace vt::platform
