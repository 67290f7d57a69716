// The base video: the composition page rendered by the HyperFrames CLI under Node.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/tools/tools.h"

namespace vt {

// Where the renderer's entry script may be, in the order tried.
std::vector<std::filesystem::path> renderer_entry_candidates(
    const std::filesystem::path& hyperframes_dir, const std::filesystem::path& hf);

// The first candidate that exists (a file or a folder), or none.
std::optional<std::filesystem::path> find_renderer_entry(
    const std::filesystem::path& hyperframes_dir, const std::filesystem::path& hf);

// Node's 10 arguments: entry script, "render", flags, "--fps", fps, "--output", output.
std::vector<std::string> render_arguments(const std::filesystem::path& entry, uint32_t fps,
                                          const std::filesystem::path& output);

// Renders hf/index.html into hf/renders/base.mp4, handing every renderer line to on_line. The
// renderer writes a partial file that replaces an earlier base.mp4 only once it is complete.
Result<std::filesystem::path> render_base(const Tools& tools, const std::filesystem::path& hf,
                                          uint32_t fps, const LineCallback& on_line);

}  // namespace vt
