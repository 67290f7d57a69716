// Test helpers: environment variables changed for one test, a temporary folder, whole-file reads.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/platform.h"
#endif

namespace vt::test {

#ifdef _WIN32
// Values are UTF-8 text, as platform::env_var reads them back. The C runtime's _wputenv_s
// changes both its own copy and the process environment (its narrow form would take the bytes
// in the ANSI code page).
inline std::wstring wide(const std::string& text) {
  const std::u16string units = platform::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}
inline int setenv(const char* name, const char* value, int) {
  return _wputenv_s(wide(name).c_str(), wide(value).c_str());
}
inline int unsetenv(const char* name) {
  return _wputenv_s(wide(name).c_str(), L"");
}
inline std::optional<std::string> getenv_text(const char* name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  const std::wstring_view units(value);
  return platform::utf16_to_utf8_lossy(std::u16string(units.begin(), units.end()));
}
#else
using ::setenv;
using ::unsetenv;
inline std::optional<std::string> getenv_text(const char* name) {
  const char* value = ::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
#endif

// Sets or removes environment variables and restores the previous values on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) { saved_.emplace_back(name, getenv_text(name.c_str())); }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the system's temporary folder, removed with everything in it (kept when
// VT_KEEP_TEST_FILES is set).
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("vt-test-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (::getenv("VT_KEEP_TEST_FILES") == nullptr) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes a file (creating its folders); `executable` gives it mode 0755.
  std::filesystem::path write(const std::filesystem::path& rel, const std::string& bytes,
                              bool executable = false) const {
    const auto file = path_ / rel;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    if (executable) {
      std::filesystem::permissions(file, std::filesystem::perms(0755));
    }
    return file;
  }
  std::filesystem::path mkdir(const std::filesystem::path& rel) const {
    std::filesystem::create_directories(path_ / rel);
    return path_ / rel;
  }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Changes the current folder for one test.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

}  // namespace vt::test
