#include "pipeline/records/project_paths.h"

#include <algorithm>
#include <system_error>

#include "pipeline/core/fs.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const char* kWork = "work";
constexpr const char* kMappingJson = "mapping.json";

// The folders a job writes into, each after its parent.
constexpr const char* kJobFolders[] = {"work", "work/transcript", "work/slides",
                                       "hf",   "hf/assets",       "hf/renders"};
// The records a job writes by name.
constexpr const char* kJobRecords[] = {"work/transcript.json", "work/palette.json",
                                       "work/mapping.json", "hf/index.html", "hf/geometry.json"};
// The folders whose every entry a job may write: slide images, their copies, the presenter
// clips, the renders and the speech-recognition tool's output.
constexpr const char* kJobWrittenFolders[] = {"work/transcript", "work/slides", "hf/assets",
                                              "hf/renders"};

enum class Expect { folder, entry };

// The project-relative path written with forward slashes, joined with the platform's separator.
fs::path inside_project(const fs::path& project, const char* relative) {
  return project / platform::path_from_text(relative).make_preferred();
}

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

// operator/ does not double a trailing separator.
fs::path mapping_json_path(const fs::path& project) {
  return project / kWork / kMappingJson;
}

fs::path palette_json_path(const fs::path& project) {
  return project / kWork / "palette.json";
}

fs::path final_video_path(const fs::path& project) {
  return project / "hf" / "renders" / "final.mp4";
}

std::filesystem::path project_lock_path(const std::filesystem::path& project) {
  return project / ".vantorel.lock";
}

Status check_project_writes(const fs::path& project) {
  const std::optional<fs::path> root = project_root(project);
  if (!root) return {};
  for (const char* folder : kJobFolders)
    VT_TRY(check_one(*root, inside_project(project, folder), Expect::folder));
  for (const char* record : kJobRecords)
    VT_TRY(check_one(*root, inside_project(project, record), Expect::entry));
  for (const char* folder : kJobWrittenFolders)
    VT_TRY(check_entries_of(*root, inside_project(project, folder)));
  return {};
}

Status check_mapping_write(const fs::path& project) {
  const std::optional<fs::path> root = project_root(project);
  if (!root) return {};
  VT_TRY(check_one(*root, project / kWork, Expect::folder));
  return check_one(*root, mapping_json_path(project), Expect::entry);
}

}  // namespace vt
