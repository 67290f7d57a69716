// A stand-in for the npm registry on a loopback server: each package's document (its versions
// and where their tarballs lie) and its tarball, made at test time, at the paths npm asks for.
// npm is pointed at it through its environment (npm_config_registry).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/backend/support/archive_builder.h"
#include "tests/support/loopback_server.h"

namespace vt::test {

struct NpmPackage {
  std::string name;
  std::string version = "1.0.0";
  std::vector<std::pair<std::string, std::string>> dependencies;  // name, version
  std::vector<ArchiveEntry> files;                                // below the package's folder
  size_t bytes_per_second = 0;                                    // of the tarball; 0: at once
};

// Serves `package` on `server`: "/{name}" its document, "/{name}/-/{name}-{version}.tgz" its
// tarball (built in `scratch`). Serving it again replaces both.
void serve_npm_package(LoopbackServer& server, const NpmPackage& package,
                       const std::filesystem::path& scratch);

// The tarball's URL path.
std::string npm_tarball_path(const NpmPackage& package);

}  // namespace vt::test
