#include "pipeline/render/base_render.h"

#include <system_error>
#include <utility>

#include "pipeline/core/fs.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/render/partial_output.h"
#include "platform/platform.h"

namespace vt {

namespace {

constexpr const char* kRendererNotFound =
    "hyperframes CLI not found \u2014 run first-run setup (expected under {})";
constexpr const char* kRenderFailed = "HyperFrames render failed:\n";
constexpr const char* kBaseMissing = "HyperFrames reported success but base.mp4 is missing";

// The renderer would otherwise check for updates and install them, refresh its skills and send
// usage reports, from programs it starts detached: code fetched and run unchecked, and
// processes that run on after the render and the application.
constexpr std::pair<const char*, const char*> kRendererQuiet[] = {
    {"HYPERFRAMES_NO_UPDATE_CHECK", "1"},
    {"HYPERFRAMES_NO_AUTO_INSTALL", "1"},
    {"HYPERFRAMES_NO_TELEMETRY", "1"},
};

std::string not_found_message(const std::filesystem::path& hyperframes_dir) {
  std::string message = kRendererNotFound;
  message.replace(message.find("{}"), 2, platform::path_to_text(hyperframes_dir));
  return message;
}

}  // namespace

std::vector<std::filesystem::path> renderer_entry_candidates(
    const std::filesystem::path& hyperframes_dir, const std::filesystem::path& hf) {
  // Today's npm package only has node_modules/.bin/hyperframes (a link to bin/hyperframes.mjs).
  return {
      hyperframes_dir / "node_modules" / "hyperframes" / "bin" / "hyperframes.js",
      hyperframes_dir / "node_modules" / ".bin" / "hyperframes",
      hf / "node_modules" / "hyperframes" / "bin" / "hyperframes.js",
  };
}

std::optional<std::filesystem::path> find_renderer_entry(
    const std::filesystem::path& hyperframes_dir, const std::filesystem::path& hf) {
  for (const auto& candidate : renderer_entry_candidates(hyperframes_dir, hf)) {
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> render_arguments(const std::filesystem::path& entry, uint32_t fps,
                                          const std::filesystem::path& output) {
  return {platform::path_to_text(entry),
          "render",
          "--gpu",
          "--browser-gpu",
          "--quality",
          "high",
          "--fps",
          std::to_string(fps),
          "--output",
          platform::path_to_text(output)};
}

Result<std::filesystem::path> render_base(const Tools& tools, const std::filesystem::path& hf,
                                          uint32_t fps, const LineCallback& on_line) {
  const std::filesystem::path output = base_video_path(hf);
  VT_TRY(create_dir_all(output.parent_path()));

  const std::optional<std::filesystem::path> entry = find_renderer_entry(tools.hyperframes_dir, hf);
  if (!entry) return Error(not_found_message(tools.hyperframes_dir));

  // The renderer writes a partial file that replaces an earlier base video only once complete;
  // only a file of this run may pass the check below.
  VT_ASSIGN_OR_RETURN(PartialOutput partial, PartialOutput::begin(output));
  Command command = hidden_command(tools.node);
  command.args = render_arguments(*entry, fps, partial.path());
  command.cwd = hf;
  for (const auto& [name, value] : kRendererQuiet) command.env.emplace_back(name, value);
  VT_ASSIGN_OR_RETURN(StreamedRun run, run_command_streaming(command, on_line));
  if (!run.success) return Error(kRenderFailed + run.tail);
  if (!partial.written()) return Error(kBaseMissing);
  VT_TRY(partial.publish());
  return output;
}

}  // namespace vt
