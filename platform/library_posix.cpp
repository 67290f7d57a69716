/*
 * Implements NativeLibrary with dlopen, dlsym and dlclose; the owning object closes its handle
 * when that handle is replaced or destroyed.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace vt::platform {

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

NativeLibrary::~NativeLibrary() {
  if (handle_) dlclose(handle_);
}

NativeLibrary NativeLibrary::open(const std::filesystem::path& file, std::string& error) {
  NativeLibrary library;
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
  // first call.
  library.handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle_) {
    const char* text = dlerror();
    error = text ? text : "unknown loader error";
  }
  return library;
}

void* NativeLibrary::address(const char* name) const {
  // An unloaded library finds nothing.
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace vt::platform
