/*
 * Implements NativeLibrary with LoadLibraryW, GetProcAddress and FreeLibrary, turning loader error
 * codes into text with os_error_text.
 */
#include "platform/library.h"

#include <windows.h>

#include "platform/platform.h"

namespace vt::platform {

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

NativeLibrary::~NativeLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

NativeLibrary NativeLibrary::open(const std::filesystem::path& file, std::string& error) {
  NativeLibrary library;
  // The path's native wide text suits the W form of the call.
  library.handle_ = LoadLibraryW(file.c_str());
  // GetLastError is read at once, before another call can change it.
  if (!library.handle_) error = os_error_text(static_cast<int>(GetLastError()));
  return library;
}

void* NativeLibrary::address(const char* name) const {
  if (!handle_) return nullptr;
  // FARPROC goes to void* so that get can cast it to the symbol's function type.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace vt::platform
