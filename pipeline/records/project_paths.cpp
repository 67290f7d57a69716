#include "pipeline/records/project_paths.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>
#include <system_error>

#include "pipeline/core/fs.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const ProjectEntryRow& row_of(ProjectEntry entry) {
  return kProjectLayout[static_cast<size_t>(entry)];
}

// The rows stand in the order of their names, each after the folder it lies in.
static_assert([] {
  for (size_t i = 0; i < std::size(kProjectLayout); ++i) {
    const ProjectEntryRow& row = kProjectLayout[i];
    if (static_cast<size_t>(row.entry) != i) return false;
    if (row.in && static_cast<size_t>(*row.in) >= i) return false;
  }
  return true;
}());

// `base` joined with the names from below `base_entry` (none: the project folder) down to
// `entry`.
fs::path path_below(const fs::path& base, std::optional<ProjectEntry> base_entry,
                    ProjectEntry entry) {
  if (base_entry == entry) return base;
  const ProjectEntryRow& row = row_of(entry);
  assert(row.in || !base_entry);  // `entry` lies below `base_entry`
  const fs::path folder = row.in ? path_below(base, base_entry, *row.in) : base;
  // operator/ does not double a trailing separator.
  return folder / platform::path_from_text(row.name);
}

// The names from below `base_entry` (none: the project folder) down to `entry`, joined with
// forward slashes.
std::string text_below(std::optional<ProjectEntry> base_entry, ProjectEntry entry) {
  const ProjectEntryRow& row = row_of(entry);
  assert(row.in || !base_entry);  // `entry` lies below `base_entry`
  std::string text = row.in && row.in != base_entry ? text_below(base_entry, *row.in) + "/" : "";
  return text.append(row.name);
}

enum class Expect { folder, entry };

bool inside(const fs::path& root, const fs::path& resolved) {
  return std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end()).first ==
         root.end();
}

// Where the link `path` leads, also when nothing is there yet (a write would create it there);
// none for a loop of links.
std::optional<fs::path> link_destination(fs::path path) {
  constexpr int kMaxHops = 40;
  std::error_code ec;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = fs::weakly_canonical(target.is_absolute() ? target : path.parent_path() / target, ec);
    if (ec) return std::nullopt;
  }
  return std::nullopt;
}

// What stands at `path`, judged against the project root `root` (canonical).
Status check_one(const fs::path& root, const fs::path& path, Expect expect) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (!fs::exists(own)) return {};
  if (fs::is_symlink(own)) {
    const std::optional<fs::path> destination = link_destination(path);
    if (!destination || !inside(root, *destination)) return refused_write(path, kLinkLeadsOutside);
    const fs::file_status target = fs::status(path, ec);
    if (!fs::exists(target)) return {};
    if (expect == Expect::folder) {
      if (!fs::is_directory(target)) return refused_write(path, kLinkToNonFolder);
    } else if (!fs::is_regular_file(target) && !fs::is_directory(target)) {
      return refused_write(path, kLinkToNonFile);
    }
    return {};
  }
  // A file where a folder belongs fails later, when the folder is created.
  if (expect == Expect::entry && !fs::is_regular_file(own) && !fs::is_directory(own)) {
    return refused_write(path, kNotARegularFile);
  }
  return {};
}

// The project's canonical form; none when it does not exist yet.
std::optional<fs::path> project_root(const fs::path& project) {
  std::error_code ec;
  fs::path root = fs::canonical(project, ec);
  if (ec) return std::nullopt;
  return root;
}

Status check_entries_of(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    VT_TRY(check_one(root, folder / it->path().filename(), Expect::entry));
  }
  return {};
}

}  // namespace

fs::path project_path(const fs::path& project, ProjectEntry entry) {
  return path_below(project, std::nullopt, entry);
}

fs::path composition_path(const fs::path& hf, ProjectEntry entry) {
  return path_below(hf, ProjectEntry::composition_folder, entry);
}

std::string project_relative_text(ProjectEntry entry) {
  return text_below(std::nullopt, entry);
}

std::string composition_relative_text(ProjectEntry entry) {
  return text_below(ProjectEntry::composition_folder, entry);
}

fs::path mapping_json_path(const fs::path& project) {
  return project_path(project, ProjectEntry::mapping_json);
}

fs::path palette_json_path(const fs::path& project) {
  return project_path(project, ProjectEntry::palette_json);
}

fs::path final_video_path(const fs::path& project) {
  return project_path(project, ProjectEntry::final_video);
}

fs::path project_lock_path(const fs::path& project) {
  return project_path(project, ProjectEntry::lock);
}

fs::path base_video_path(const fs::path& hf) {
  return composition_path(hf, ProjectEntry::base_video);
}

Status check_project_writes(const fs::path& project) {
  const std::optional<fs::path> root = project_root(project);
  if (!root) return {};
  for (const ProjectEntryRow& row : kProjectLayout) {
    if (row.check == WriteCheck::folder || row.check == WriteCheck::entries)
      VT_TRY(check_one(*root, project_path(project, row.entry), Expect::folder));
  }
  for (const ProjectEntryRow& row : kProjectLayout) {
    if (row.check == WriteCheck::record)
      VT_TRY(check_one(*root, project_path(project, row.entry), Expect::entry));
  }
  for (const ProjectEntryRow& row : kProjectLayout) {
    if (row.check == WriteCheck::entries)
      VT_TRY(check_entries_of(*root, project_path(project, row.entry)));
  }
  return {};
}

Status check_mapping_write(const fs::path& project) {
  const std::optional<fs::path> root = project_root(project);
  if (!root) return {};
  VT_TRY(check_one(*root, project_path(project, ProjectEntry::work), Expect::folder));
  return check_one(*root, mapping_json_path(project), Expect::entry);
}

}  // namespace vt
