/*
 * Converts between paths and UTF-8 text through wide strings, and turns error codes into text,
 * checking the module's own codes before the system's messages.
 */
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/wide_windows.h"

namespace vt::platform {

std::string path_to_text(const std::filesystem::path& path) {
  return from_wide(path.native());
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(to_wide(text));
}

std::string os_error_text(int code) {
  if (code == kNulByteError) return "nul byte found in provided data";
  if (code == kLockHeldError) return "the lock is held by another process";
  if (code == kNotRegularFileError) return kNotRegularFileText;
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the message and stores its address
  // through the cast pointer; it is freed with LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    message = from_wide(std::wstring_view(buffer, length));
    LocalFree(buffer);
    // Trailing line breaks and spaces are trimmed so the "(os error N)" suffix follows the text
    // directly.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '\t')) {
      message.pop_back();
    }
  } else {
    // No message from the system: code 5 would give "Unknown error 5 (os error 5)".
    message = "Unknown error " + std::to_string(code);
  }
  return message + " (os error " + std::to_string(code) + ")";
}

bool is_already_exists(int code) {
  return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

}  // namespace vt::platform
