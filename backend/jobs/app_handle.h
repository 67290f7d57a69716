// What the commands need of the desktop shell: sending events, the configured version and the
// known folders. The shell implements it; tests use a recording stand-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt::backend {

struct AppVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build part, empty when none
};

// "0.1.0", with "-pre" and "+build" when present.
std::string version_text(const AppVersion& version);

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the event with its compact JSON payload to every web view. Called from any thread.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
  // The configured application version.
  virtual AppVersion version() const = 0;
  // The user's Documents folder; none when it cannot be found.
  virtual std::optional<std::filesystem::path> documents_dir() const = 0;
};

// A clone of the handle is a copy of this pointer.
using AppPtr = std::shared_ptr<AppHandle>;

}  // namespace vt::backend
