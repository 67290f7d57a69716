// Installing the runtime components: downloads unpacked into their folders, the renderer by npm.
#pragma once

#include <optional>
#include <string>

#include "backend/runtime/component.h"
#include "pipeline/core/error.h"
#include "platform/runtime_layout.h"

namespace vt::backend {

struct DownloadSource {
  std::string url;
  platform::ArchiveKind kind = platform::ArchiveKind::zip;
  // Expected SHA-256 of the archive in lower-case hexadecimal; none: not checked.
  std::optional<std::string> sha256;
};

// The archive of a downloaded component: the default location, or the one named by its
// environment variable, and the expected digest when its variable is set. None for hyperframes
// (installed by npm).
std::optional<DownloadSource> download_source(Component component);

// Installs one component into the runtime folder, reporting each step through `progress`. One
// install of a component runs at a time, across processes (a lock file per component in the
// runtime folder): a second one waits for the first to end, however it ends, and then reports
// the component installed when the first made it whole.
Status install_component(Component component, const RuntimeProgressCallback& progress);

// Installs, in component order, every component that the status reports missing; the statuses
// are taken once before the first install. The first failure ends it.
Status install_missing(const RuntimeProgressCallback& progress);

}  // namespace vt::backend
