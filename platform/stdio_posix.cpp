/*
 * Opens a file with fopen on the path's native narrow name.
 */
#include "platform/files.h"

namespace vt::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace vt::platform
