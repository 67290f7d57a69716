/*
 * Publishes one fake npm package on a loopback server. It writes a package.json from the name,
 * version and dependencies, packs it with the package's files under "package/" into a .tgz in the
 * scratch folder, and adds that tarball as a route. It then adds a registry document whose only
 * version, tagged latest, is that manifest plus a dist.tarball URL on the same server, so npm
 * finds the tarball through the document.
 */
#include "tests/backend/support/npm_registry.h"

#include <nlohmann/json.hpp>

#include "tests/support/test_env.h"

namespace vt::test {

std::string npm_tarball_path(const NpmPackage& package) {
  // For name "a" and version "1.0.0" this is "/a/-/a-1.0.0.tgz".
  return "/" + package.name + "/-/" + package.name + "-" + package.version + ".tgz";
}

void serve_npm_package(LoopbackServer& server, const NpmPackage& package,
                       const std::filesystem::path& scratch) {
  nlohmann::json manifest = {{"name", package.name}, {"version", package.version}};
  nlohmann::json dependencies = nlohmann::json::object();
  for (const auto& [name, version] : package.dependencies) dependencies[name] = version;
  // The dependencies key is written only when there are some; otherwise the manifest holds just
  // name and version.
  if (!package.dependencies.empty()) manifest["dependencies"] = dependencies;

  // npm unpacks a tarball's "package/" folder as the package.
  std::vector<ArchiveEntry> entries = {file_entry("package/package.json", manifest.dump())};
  for (const ArchiveEntry& file : package.files) {
    ArchiveEntry entry = file;
    // Each file gains the "package/" prefix, so "index.js" lands at "package/index.js"; type,
    // data, link and mode are kept.
    entry.name = "package/" + file.name;
    entries.push_back(std::move(entry));
  }
  // Named by name and version, so serving the same package again in one scratch folder overwrites
  // the file.
  const std::filesystem::path tarball = scratch / (package.name + "-" + package.version + ".tgz");
  write_archive(tarball, entries, LibFormat::tar_gz);
  Route tarball_route{200, read_all(tarball)};
  // Only the tarball route gets the package's bytes_per_second; the document route is added
  // without it.
  tarball_route.bytes_per_second = package.bytes_per_second;
  server.add(npm_tarball_path(package), std::move(tarball_route));

  nlohmann::json version = manifest;
  // server.url makes the tarball address absolute.
  version["dist"] = {{"tarball", server.url(npm_tarball_path(package))}};
  const nlohmann::json document = {{"name", package.name},
                                   {"dist-tags", {{"latest", package.version}}},
                                   {"versions", {{package.version, version}}}};
  server.add("/" + package.name, Route{200, document.dump()});
}

}  // namespace vt::test
