// A shared library loaded at run time, and its functions looked up by name with their type.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace vt::platform {

// A function of a library: its exported name and the type it is called through.
template <class Function>
struct LibrarySymbol {
  using type = Function*;
  const char* name;
};

class NativeLibrary {
 public:
  NativeLibrary() = default;
  NativeLibrary(NativeLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  NativeLibrary& operator=(NativeLibrary&& other) noexcept;
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;
  ~NativeLibrary();

  // Loads a library by path, or by bare file name through the system's search (Linux: dlopen,
  // RTLD_NOW | RTLD_LOCAL; Windows: LoadLibraryW). On failure the result is not loaded and
  // `error` holds the loader's text (dlerror; Windows: os_error_text).
  static NativeLibrary open(const std::filesystem::path& file, std::string& error);

  bool is_loaded() const { return handle_ != nullptr; }

  // The function's address with its type, or null when the library does not export it.
  template <class Function>
  typename LibrarySymbol<Function>::type get(const LibrarySymbol<Function>& symbol) const {
    return reinterpret_cast<typename LibrarySymbol<Function>::type>(address(symbol.name));
  }

 private:
  void* address(const char* name) const;
  void* handle_ = nullptr;
};

}  // namespace vt::platform
