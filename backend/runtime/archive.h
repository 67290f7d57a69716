// Unpacking the downloaded archives into a component folder and lifting the install marker to
// the folder's top.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt::backend {

// ZIP: the entries' common first folder and then one leading "bin/" are removed from every name;
// folder entries are passed over. Streams every entry straight to its file.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);
// An XZ-compressed tar read by the ZIP rules above; `strip_bin` false keeps a leading "bin/"
// (and so a tree whose links point from bin/ into its siblings).
Status extract_tar_xz(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      bool strip_bin = true);
// 7z: unpacked whole into dest/_staging; a single top folder there is lifted into dest.
// Every rule writes nothing through a link, and a link is kept only while it leads inside dest
// where it finally stands (judged again after each move, through every link of the tree). An
// entry nested deeper than 256 levels, or a link check that cannot finish, fails the unpacking.
Status extract_7z(const std::filesystem::path& archive, const std::filesystem::path& dest);
// Gzip-compressed tar: only the first regular file named like the PDFium library is written, to
// dest joined with that name.
Status extract_tgz(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Makes `component_dir`/`marker` exist by moving up the contents of the folder that holds it
// (searched at most 4 levels deep, names compared ignoring ASCII case, links never followed).
// `marker` may hold folders ("bin/node"): then the folder holding that whole relative path is
// moved up.
Status flatten_to_marker(const std::filesystem::path& component_dir, std::string_view marker);

// First regular file named `name` (ASCII case ignored) in `dir` or up to depth-1 levels below;
// a folder's own files before its sub-folders. A link is neither that file nor searched.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& dir,
                                                         std::string_view name, int depth);

// Moves every entry of `from` into `to` (merging folders, replacing files; a failed rename falls
// back to a copy). A link is moved as a link, never followed, and one standing where a folder is
// merged is replaced by that folder.
Status move_dir_contents(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves an unpacked component tree `staged` into `component_dir` so that the marker (relative
// to the tree, "bin/node") appears last: in one rename when the folder is missing or empty,
// else merged as move_dir_contents does with the marker moved after everything else. The tree's
// files and folders reach the disk before the step that makes the marker appear, the folders
// that step changed after it.
Status move_into_component(const std::filesystem::path& staged,
                           const std::filesystem::path& component_dir, std::string_view marker);

// The name under which a ZIP-rule entry is written, or none when it is passed over: "\" becomes
// "/", then `prefix` and one leading "bin/" (when `strip_bin`) are removed; what remains must be
// a safe relative name.
std::optional<std::string> zip_rule_target(std::string_view name, std::string_view prefix,
                                           bool strip_bin);
// A relative name without "..", root, or drive ("C:") that stays inside the folder it is joined to.
bool is_safe_entry_name(std::string_view name);

}  // namespace vt::backend
