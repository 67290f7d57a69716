// Which local files the page may load by URL: only files whose real path lies inside the
// allowed folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::shell {

// Decodes %XX escapes; none when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// Encodes every byte except unreserved ones (A-Z a-z 0-9 - _ . ! ~ * ' ( )) as %XX, so a whole
// path becomes one URL component.
std::string percent_encode_component(std::string_view text);

// Where a file of the scope lies: the real path of the allowed folder and the components of the
// file's real path below it.
struct ScopedPath {
  std::filesystem::path real_root;
  std::vector<std::filesystem::path> below;  // at least one
  std::filesystem::path real() const;
};

// Where the regular file named by `requested` (a decoded absolute path) lies when its real path
// is inside `root`, below no hidden folder, and it is not hidden itself. Refused (none):
// relative paths, any ".." component, paths that do not exist, anything whose real path (links
// resolved) is outside the real path of `root`. A check of names only: the caller opens the
// place it answers without following links (shell/linux/asset_file.h), so that nothing swapped
// in after the check is served.
std::optional<ScopedPath> resolve_in_scope(std::string_view requested,
                                           const std::filesystem::path& root);

// Media type by file extension (case-insensitive), "application/octet-stream" for others.
std::string_view media_type_for(std::string_view path);

}  // namespace vt::shell
