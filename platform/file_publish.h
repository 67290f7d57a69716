// Making a finished file the one at its final path in one step, durably: a reader of the final
// path sees the earlier file or the new one, each whole, also after a crash or power cut.
#pragma once

#include <filesystem>

namespace vt::platform {

// Flushes `finished` to the disk, renames it over `target` (replacing a file there) and flushes
// the rename. 0 or the OS error code; on failure `target` is unchanged and `finished` stays
// where it was. A link at `target` is replaced itself, not the file it names.
int publish_file(const std::filesystem::path& finished, const std::filesystem::path& target);

}  // namespace vt::platform
