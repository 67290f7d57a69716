/*
 * Linux names: programs have no file ending, so both PATH searches try the bare name only.
 */
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt::platform {

const bool kWindowsLayout = false;
const char* const kPdfiumLibraryName = "libpdfium.so";

const std::vector<std::string>& pipeline_path_endings() {
  // The one empty ending means the name is tried as given.
  static const std::vector<std::string> endings{""};
  return endings;
}

const std::vector<std::string>& status_path_endings() {
  static const std::vector<std::string> endings{""};
  return endings;
}

std::string executable_name(std::string_view bare) {
  return std::string(bare);
}

}  // namespace vt::platform
