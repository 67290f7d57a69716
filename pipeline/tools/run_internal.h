// Pieces shared by the runners.
#pragma once

#include <string>

#include "pipeline/core/error.h"
#include "pipeline/tools/tools.h"
#include "platform/process.h"

namespace vt::tools_internal {

platform::ProcessSpec process_spec(const Command& command, platform::StdinMode stdin_mode);

// "failed to spawn {program}" over the OS error text.
Error spawn_error(const std::filesystem::path& program, int os_code);

}  // namespace vt::tools_internal
