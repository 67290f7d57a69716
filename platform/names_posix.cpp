#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt::platform {

#ifdef _WIN32
const char* const kRuntimeFfmpeg = "ffmpeg/ffmpeg.exe";
const char* const kRuntimeFfprobe = "ffmpeg/ffprobe.exe";
const char* const kRuntimeWhisper = "whisper/faster-whisper-xxl.exe";
const char* const kRuntimeNode = "node/node.exe";
const char* const kPdfiumLibraryName = "pdfium.dll";
constexpr const char* kExecutableSuffix = ".exe";
#else
const char* const kRuntimeFfmpeg = "ffmpeg/ffmpeg";
const char* const kRuntimeFfprobe = "ffmpeg/ffprobe";
const char* const kRuntimeWhisper = "whisper/faster-whisper-xxl";
const char* const kRuntimeNode = "node/bin/node";
const char* const kPdfiumLibraryName = "libpdfium.so";
constexpr const char* kExecutableSuffix = "";
#endif

const std::vector<std::string>& pipeline_path_endings() {
#ifdef _WIN32
  static const std::vector<std::string> endings{".exe", ".cmd", ".bat", ""};
#else
  static const std::vector<std::string> endings{""};
#endif
  return endings;
}

const std::vector<std::string>& status_path_endings() {
#ifdef _WIN32
  static const std::vector<std::string> endings{".exe", ".cmd", ".bat"};
#else
  static const std::vector<std::string> endings{""};
#endif
  return endings;
}

std::string executable_name(std::string_view bare) {
  return std::string(bare) + kExecutableSuffix;
}

}  // namespace vt::platform
