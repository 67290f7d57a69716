#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt::platform {

const char* const kRuntimeFfmpeg = "ffmpeg/ffmpeg";
const char* const kRuntimeFfprobe = "ffmpeg/ffprobe";
const char* const kRuntimeWhisper = "whisper/faster-whisper-xxl";
const char* const kRuntimeNode = "node/bin/node";
const char* const kPdfiumLibraryName = "libpdfium.so";

const std::vector<std::string>& pipeline_path_endings() {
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
