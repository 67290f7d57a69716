/*
 * Opens a file through _wfopen, widening the mode to match the wide native path.
 */
#include "platform/files.h"
#include "platform/wide_windows.h"

namespace vt::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), to_wide(mode).c_str());
}

}  // namespace vt::platform
