/*
 * Windows names: executables take ".exe", and PATH searches try ".exe", ".cmd" and ".bat" in that
 * order.
 */
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt::platform {

const bool kWindowsLayout = true;
const char* const kPdfiumLibraryName = "pdfium.dll";

const std::vector<std::string>& pipeline_path_endings() {
  // The final "" lets the pipeline also try the name as given, last; the status check does not.
  static const std::vector<std::string> endings{".exe", ".cmd", ".bat", ""};
  return endings;
}

const std::vector<std::string>& status_path_endings() {
  static const std::vector<std::string> endings{".exe", ".cmd", ".bat"};
  return endings;
}

std::string executable_name(std::string_view bare) {
  return std::string(bare) + ".exe";
}

}  // namespace vt::platform
