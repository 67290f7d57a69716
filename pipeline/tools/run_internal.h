// Pieces shared by the runners.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"
#include "pipeline/tools/tools.h"
#include "platform/process.h"

namespace vt::tools_internal {

platform::ProcessSpec process_spec(const Command& command, platform::StdinMode stdin_mode);

// "failed to spawn {program}" over the OS error text.
Error spawn_error(const std::filesystem::path& program, int os_code);

// The context of a run whose output reader thread could not be started.
inline constexpr const char* kThreadError = "failed to start an output reader thread";

// Splits one output stream into lines at every carriage return or line feed: each piece is
// decoded (invalid UTF-8 replaced) and trimmed.
class LineSplitter {
 public:
  // Takes the next bytes and hands each complete line that is not empty after trimming to emit.
  void feed(std::string_view bytes, const std::function<void(std::string line)>& emit);
  // The trimmed rest after the last line end (possibly empty); none when nothing is pending.
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

}  // namespace vt::tools_internal
