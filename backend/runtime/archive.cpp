#include "backend/runtime/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "pipeline/core/fs.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/platform.h"
#include "platform/runtime_layout.h"

namespace vt::backend {
namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingFolder = "_staging";
constexpr std::string_view kBinPrefix = "bin/";
constexpr size_t kTarReadBlock = 32 * 1024;
constexpr size_t kCopyBuffer = 64 * 1024;
constexpr int kMarkerSearchDepth = 4;
constexpr const char* k7zFailed = "7z extraction failed";
// Far above any real release (under 20 levels): names and trees deeper than this are refused, so
// the work for one entry, one link and one walk stays bounded.
constexpr size_t kMaxTreeDepth = 256;
constexpr const char* kTooDeep = "archive nested deeper than 256 levels";
constexpr const char* kLinkCheckFailed = "cannot check where the unpacked links lead";
// A link resolution follows at most this many links (as the system does) and takes at most this
// many steps through names; beyond either it counts as leading outside.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxLinkSteps = 1024;

// ---- Names ---------------------------------------------------------------------------------

std::vector<std::string_view> split_components(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool has_drive(std::string_view first) {
  return first.size() >= 2 && first[1] == ':' &&
         ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z'));
}

// The parts of a relative name joined by "/", without empty and "." parts.
std::vector<std::string> name_parts(std::string_view rel) {
  std::vector<std::string> parts;
  for (std::string_view part : split_components(rel)) {
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  return parts;
}

// ---- Reader --------------------------------------------------------------------------------

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

std::string reader_text(archive* a) {
  const char* text = archive_error_string(a);
  if (text != nullptr && *text != '\0') return text;
  const int code = archive_errno(a);
  return code > 0 ? platform::os_error_text(code) : "archive read error";
}

// The archive file and the block its reads land in; kept at a fixed address for the callbacks.
struct ArchiveFile {
  std::FILE* file = nullptr;
  std::vector<char> block = std::vector<char>(kTarReadBlock);
  ~ArchiveFile() {
    if (file != nullptr) std::fclose(file);
  }
};

struct OpenArchive {
  std::unique_ptr<ArchiveFile> source = std::make_unique<ArchiveFile>();
  Reader reader;  // freed before the file closes
  archive* get() const { return reader.get(); }
};

// Reads and seeks the archive through the C library's stream.
la_ssize_t read_callback(archive*, void* user, const void** buffer) {
  auto* source = static_cast<ArchiveFile*>(user);
  const size_t n = std::fread(source->block.data(), 1, source->block.size(), source->file);
  *buffer = source->block.data();
  if (n == 0 && std::ferror(source->file)) return -1;
  return static_cast<la_ssize_t>(n);
}

la_int64_t seek_callback(archive*, void* user, la_int64_t offset, int whence) {
  std::FILE* file = static_cast<ArchiveFile*>(user)->file;
  if (std::fseek(file, static_cast<long>(offset), whence) != 0) return ARCHIVE_FATAL;
  return std::ftell(file);
}

la_int64_t skip_callback(archive*, void* user, la_int64_t request) {
  std::FILE* file = static_cast<ArchiveFile*>(user)->file;
  if (std::fseek(file, static_cast<long>(request), SEEK_CUR) != 0) return 0;
  return request;
}

Result<OpenArchive> open_archive(const fs::path& path, platform::ArchiveKind kind) {
  OpenArchive out;
  errno = 0;
  out.source->file = platform::open_file(path, "rb");
  if (out.source->file == nullptr)
    return errno != 0 ? last_os_error() : Error("cannot open archive");
  out.reader.reset(archive_read_new());
  archive* a = out.get();
  switch (kind) {
    case platform::ArchiveKind::zip:
      archive_read_support_format_zip_seekable(a);
      break;
    case platform::ArchiveKind::seven_zip:
      archive_read_support_format_7zip(a);
      break;
    case platform::ArchiveKind::tar_gz_library:
      archive_read_support_filter_gzip(a);
      archive_read_support_format_tar(a);
      archive_read_support_format_gnutar(a);
      break;
    case platform::ArchiveKind::tar_xz:
      archive_read_support_filter_xz(a);
      archive_read_support_format_tar(a);
      archive_read_support_format_gnutar(a);
      break;
  }
  archive_read_set_read_callback(a, read_callback);
  archive_read_set_seek_callback(a, seek_callback);
  archive_read_set_skip_callback(a, skip_callback);
  archive_read_set_callback_data(a, out.source.get());
  if (archive_read_open1(a) != ARCHIVE_OK) return Error(reader_text(a));
  return out;
}

// Next header; none at the end of the archive.
Result<archive_entry*> next_entry(archive* a) {
  archive_entry* entry = nullptr;
  const int rc = archive_read_next_header(a, &entry);
  if (rc == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return Error(reader_text(a));  // a damaged header too
  return entry;
}

std::string entry_name(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name != nullptr ? std::string(name) : std::string();
}

bool is_folder_entry(archive_entry* entry, std::string_view name) {
  return archive_entry_filetype(entry) == AE_IFDIR ||
         (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

// ---- Folders opened without following links ------------------------------------------------

using platform::FolderHandle;

// Opens the folders `parts` one below the other from `root`, creating the missing ones when
// `create`. Never passes through a link: none when a part is a link, or (without `create`) is
// missing or no folder. So nothing is ever created or written where a link leads.
Result<std::optional<FolderHandle>> open_folders(const FolderHandle& root,
                                                 const std::vector<std::string>& parts,
                                                 bool create) {
  FolderHandle current;
  if (const int rc = platform::duplicate_folder(root, current); rc != 0) return os_error(rc);
  for (const std::string& part : parts) {
    const platform::EntryKind kind = platform::entry_kind(current, part);
    if (kind == platform::EntryKind::link) return std::optional<FolderHandle>();
    if (kind != platform::EntryKind::folder && !(create && kind == platform::EntryKind::missing)) {
      if (!create) return std::optional<FolderHandle>();
      return os_error(ENOTDIR);
    }
    FolderHandle next;
    if (const int rc = platform::open_child_folder(current, part, create, next); rc != 0) {
      return os_error(rc);
    }
    current = std::move(next);
  }
  return std::optional<FolderHandle>(std::move(current));
}

// Removes a file or link standing at `path` (never a folder).
Status remove_non_folder(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return {};
  if (fs::is_directory(st)) return os_error(EISDIR);
  fs::remove(path, ec);
  if (ec) return error_from(ec);
  return {};
}

// Copies the current entry's data into the new file `name` in `dir`; the permission bits are
// set once the content is whole.
Status write_data_at(archive* a, const FolderHandle& dir, const std::string& name, fs::perms perm) {
  platform::NewFile out;
  if (const int rc = platform::create_new_file(dir, name, out); rc != 0) return os_error(rc);
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return Error(reader_text(a));
    if (const int rc = out.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
        rc != 0) {
      return os_error(rc);
    }
  }
  return os_status(out.finish(perm));
}

// The entry's permission bits; files without any get rw-r--r--.
fs::perms entry_perms(archive_entry* entry) {
  const auto bits = static_cast<unsigned>(archive_entry_perm(entry)) & 0777u;
  return fs::perms(bits == 0 ? 0644u : bits);
}

// ---- Judging links -------------------------------------------------------------------------

enum class Verdict { unknown, judging, inside, outside };

// The links standing below a folder, by where they stand: a tree of the names that lead to them.
// Whatever lies off the tree holds no link.
struct LinkTree {
  struct Node {
    std::map<std::string, size_t, std::less<>> children;
    std::optional<size_t> link;  // a link stands here (and nothing below)
  };
  struct Link {
    std::vector<std::string> at;  // its folder below the root
    std::string name;
    std::string target;
    Verdict verdict = Verdict::unknown;
  };
  std::vector<Node> nodes = std::vector<Node>(1);
  std::vector<Link> links;

  void add(std::vector<std::string> at, std::string name, std::string target) {
    size_t node = 0;
    for (const std::string& part : at) node = child(node, part);
    nodes[child(node, name)].link = links.size();
    links.push_back({std::move(at), std::move(name), std::move(target), Verdict::unknown});
  }

 private:
  size_t child(size_t node, const std::string& name) {
    if (auto it = nodes[node].children.find(name); it != nodes[node].children.end()) {
      return it->second;
    }
    nodes.emplace_back();
    nodes[node].children.emplace(name, nodes.size() - 1);
    return nodes.size() - 1;
  }
};

Verdict judge_link(LinkTree& tree, size_t index, int nesting);

// Whether a link standing in the folder `at` (names below the root) with the text `target` leads
// to a place inside the root, resolved as a path lookup resolves it: ".." leaves the folder
// reached so far, a link of `tree` met on the way is followed when it leads inside itself and
// taken as missing when it goes, and a name that holds no link is taken as a folder (one to
// come, when it is missing). An absolute or drive target, a backslash, ".." above the root, a
// cycle, more than kMaxLinkHops links or kMaxLinkSteps steps, or a depth beyond kMaxTreeDepth
// lead outside. With an empty tree the judgement is by the names alone.
Verdict judge_target(LinkTree& tree, const std::vector<std::string>& at, std::string_view target,
                     int nesting) {
  std::deque<std::string_view> todo;
  auto take = [&](std::string_view text) {
    if (text.empty() || text.front() == '/' || text.find('\\') != std::string_view::npos) {
      return false;
    }
    const std::vector<std::string_view> parts = split_components(text);
    if (has_drive(parts.front())) return false;
    todo.insert(todo.begin(), parts.begin(), parts.end());
    return true;
  };
  if (!take(target)) return Verdict::outside;
  // Where the resolution stands: its depth, and the tree's nodes along it while on the tree.
  size_t depth = 0;
  std::vector<size_t> nodes;
  for (const std::string& part : at) {
    const LinkTree::Node& node = tree.nodes[nodes.empty() ? 0 : nodes.back()];
    auto it = node.children.find(part);
    if (nodes.size() == depth && it != node.children.end()) nodes.push_back(it->second);
    ++depth;
  }
  int hops = 0;
  int steps = 0;
  while (!todo.empty()) {
    if (++steps > kMaxLinkSteps) return Verdict::outside;
    const std::string_view part = todo.front();
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return Verdict::outside;
      if (nodes.size() == depth) nodes.pop_back();
      --depth;
      continue;
    }
    if (nodes.size() == depth) {
      const LinkTree::Node& node = tree.nodes[nodes.empty() ? 0 : nodes.back()];
      if (auto it = node.children.find(part); it != node.children.end()) {
        if (const std::optional<size_t> link = tree.nodes[it->second].link) {
          const Verdict verdict = judge_link(tree, *link, nesting + 1);
          if (verdict == Verdict::judging) return Verdict::outside;  // a cycle
          if (verdict == Verdict::inside) {
            if (++hops > kMaxLinkHops || !take(tree.links[*link].target)) return Verdict::outside;
            continue;
          }
          // A link that goes is missing: a name off the tree.
        } else {
          nodes.push_back(it->second);
        }
      }
    }
    if (++depth > kMaxTreeDepth) return Verdict::outside;
  }
  return Verdict::inside;
}

// The verdict of one link of the tree, judged once; a link met again while it is being judged
// answers `judging`.
Verdict judge_link(LinkTree& tree, size_t index, int nesting) {
  LinkTree::Link& link = tree.links[index];
  if (link.verdict != Verdict::unknown) return link.verdict;
  if (nesting > kMaxLinkHops) return link.verdict = Verdict::outside;
  link.verdict = Verdict::judging;
  const Verdict verdict = judge_target(tree, link.at, link.target, nesting);
  tree.links[index].verdict = verdict == Verdict::inside ? Verdict::inside : Verdict::outside;
  return tree.links[index].verdict;
}

// Whether a new link would lead inside by its names alone; the final check judges it again in
// the finished tree.
bool link_stays_inside(const std::vector<std::string>& at, std::string_view target) {
  LinkTree none;
  return judge_target(none, at, target, 0) == Verdict::inside;
}

Error too_deep() {
  return Error(kTooDeep);
}

// Removes every link below `root` that leads outside it in the tree as it finally stands. Each
// link is judged once, where it stands, through the links after it as well as those before;
// removing the ones that go changes no other verdict, since each was reached with those taken as
// missing. A check that cannot finish fails: a tree deeper than kMaxTreeDepth, a folder or link
// that cannot be read (also for want of descriptors) or a link that cannot be removed.
Status drop_escaping_links(const fs::path& root) {
  FolderHandle folder;
  if (const int rc = platform::open_folder(root, folder); rc != 0) {
    return os_error(rc).context(kLinkCheckFailed);
  }
  LinkTree tree;
  bool deep = false;
  constexpr int kStop = -1;
  const int walked = platform::walk_folder_tree(folder, [&](const platform::TreeVisit& v) {
    if (v.at.size() + 1 > kMaxTreeDepth) {
      deep = true;
      return kStop;
    }
    if (v.entry->kind != platform::EntryKind::link) return 0;
    std::string text;
    if (const int rc = platform::read_symlink(v.dir, v.entry->name, text); rc != 0) return rc;
    tree.add(v.at, v.entry->name, std::move(text));
    return 0;
  });
  if (deep) return too_deep();
  if (walked != 0) return os_error(walked).context(kLinkCheckFailed);
  for (size_t i = 0; i < tree.links.size(); ++i) judge_link(tree, i, 0);
  for (const LinkTree::Link& link : tree.links) {
    if (link.verdict == Verdict::inside) continue;
    Result<std::optional<FolderHandle>> dir = open_folders(folder, link.at, false);
    if (!dir) return std::move(dir).take_error().context(kLinkCheckFailed);
    if (!*dir) return os_error(ENOENT).context(kLinkCheckFailed);
    if (const int rc = platform::remove_non_folder(**dir, link.name); rc != 0) {
      return os_error(rc).context(kLinkCheckFailed);
    }
  }
  return {};
}

// ---- Writing entries -----------------------------------------------------------------------

struct Destination {
  FolderHandle folder;
};

Result<Destination> open_destination(const fs::path& dest) {
  VT_TRY(create_dir_all(dest));
  Destination out;
  if (const int rc = platform::open_folder(dest, out.folder); rc != 0) return os_error(rc);
  return out;
}

// Makes a link `name` in `dir` (the folder `at` below the destination) when its names lead
// inside; the final check judges it again through the links of the finished tree.
Status make_link_at(const std::vector<std::string>& at, const FolderHandle& dir,
                    const std::string& name, const std::string& target) {
  if (!link_stays_inside(at, target)) return {};
  return os_status(platform::make_symlink(dir, name, target));
}

// A hard link to the earlier entry `source_rel`: a file gets a second name (or a copy), a link
// is made again as a link judged where the new name stands. An entry whose source is missing,
// or lies behind a link, is passed over.
Status make_hard_link_at(const Destination& dest, const std::vector<std::string>& at,
                         const FolderHandle& dir, const std::string& name,
                         const std::string& source_rel, fs::perms perm) {
  std::vector<std::string> source_parts = name_parts(source_rel);
  if (source_parts.empty() || source_parts.size() > kMaxTreeDepth) return {};
  const std::string source_name = source_parts.back();
  source_parts.pop_back();
  if (source_parts == at && source_name == name) return {};
  VT_ASSIGN_OR_RETURN(std::optional<FolderHandle> source_dir,
                      open_folders(dest.folder, source_parts, false));
  if (!source_dir) return {};
  switch (platform::entry_kind(*source_dir, source_name)) {
    case platform::EntryKind::link: {
      std::string text;
      if (const int rc = platform::read_symlink(*source_dir, source_name, text); rc != 0) {
        return os_error(rc);
      }
      return make_link_at(at, dir, name, text);
    }
    case platform::EntryKind::file:
      if (platform::hard_link(*source_dir, source_name, dir, name) == 0) return {};
      if (const int rc = platform::copy_file_between(*source_dir, source_name, dir, name, perm);
          rc != 0) {
        return os_error(rc);
      }
      return {};
    default:
      return {};
  }
}

// Writes one entry under the relative name `rel` (already checked by is_safe_entry_name);
// `hardlink_rel` is the name a hard link refers to, by the same rules. Entries that would be
// written through a link are passed over.
Status write_entry(archive* a, archive_entry* entry, const Destination& dest,
                   const std::string& rel, const std::optional<std::string>& hardlink_rel) {
  std::vector<std::string> at = name_parts(rel);
  if (at.empty()) return {};
  if (at.size() > kMaxTreeDepth) return too_deep();
  const std::string name = at.back();
  at.pop_back();
  const auto type = archive_entry_filetype(entry);
  const char* hardlink = archive_entry_hardlink(entry);
  const char* symlink = archive_entry_symlink(entry);
  if (hardlink == nullptr && symlink == nullptr && type == AE_IFDIR) {
    at.push_back(name);
    VT_ASSIGN_OR_RETURN(std::optional<FolderHandle> folder, open_folders(dest.folder, at, true));
    return {};
  }
  VT_ASSIGN_OR_RETURN(std::optional<FolderHandle> dir, open_folders(dest.folder, at, true));
  if (!dir) return {};
  if (hardlink != nullptr) {
    if (!hardlink_rel) return {};
    return make_hard_link_at(dest, at, *dir, name, *hardlink_rel, entry_perms(entry));
  }
  if (symlink != nullptr || type == AE_IFLNK) {
    if (symlink == nullptr) return {};
    return make_link_at(at, *dir, name, symlink);
  }
  if (type != AE_IFREG && type != 0) return {};  // devices, FIFOs, sockets
  return write_data_at(a, *dir, name, entry_perms(entry));
}

// ---- ZIP rules (ZIP and tar.xz) ------------------------------------------------------------

Result<std::string> common_prefix(const fs::path& path, platform::ArchiveKind kind) {
  VT_ASSIGN_OR_RETURN(OpenArchive opened, open_archive(path, kind));
  std::optional<std::string> first;
  for (;;) {
    VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
    if (entry == nullptr) break;
    std::string name = entry_name(entry);
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    std::string part = name.substr(0, name.find('/'));
    if (!first) {
      first = part;
    } else if (part != *first) {
      return std::string();
    }
  }
  return first ? *first + "/" : std::string();
}

Status extract_by_zip_rules(const fs::path& path, const fs::path& dest, platform::ArchiveKind kind,
                            bool strip_bin) {
  VT_ASSIGN_OR_RETURN(const std::string prefix, common_prefix(path, kind));
  VT_ASSIGN_OR_RETURN(const Destination destination, open_destination(dest));
  VT_ASSIGN_OR_RETURN(OpenArchive opened, open_archive(path, kind));
  for (;;) {
    VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
    if (entry == nullptr) break;
    const std::string name = entry_name(entry);
    if (is_folder_entry(entry, name)) continue;
    const auto rel = zip_rule_target(name, prefix, strip_bin);
    if (!rel) continue;
    std::optional<std::string> hardlink_rel;
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      hardlink_rel = zip_rule_target(hardlink, prefix, strip_bin);
    }
    VT_TRY(write_entry(opened.get(), entry, destination, *rel, hardlink_rel));
  }
  return drop_escaping_links(dest);
}

// ---- Search and move -----------------------------------------------------------------------

// The first regular file whose name is the last of `parts` and whose parent folders carry the
// names before it, searched `depth` levels deep; a folder's files before its sub-folders. Links
// are never followed: a link is neither the file nor a folder to search.
std::optional<fs::path> find_marker_file(const fs::path& dir,
                                         const std::vector<std::string_view>& parts, int depth) {
  if (depth <= 0) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::error_code st_ec;
    const fs::file_status st = it->symlink_status(st_ec);
    if (st_ec) continue;
    if (fs::is_regular_file(st) &&
        platform::ascii_iequals(platform::path_to_text(entry.filename()), parts.back())) {
      fs::path parent = entry.parent_path();
      bool matches = true;
      for (size_t i = parts.size() - 1; i-- > 0 && matches;) {
        matches = platform::ascii_iequals(platform::path_to_text(parent.filename()), parts[i]);
        parent = parent.parent_path();
      }
      if (matches) return entry;
    } else if (fs::is_directory(st)) {
      folders.push_back(entry);
    }
  }
  for (const fs::path& folder : folders) {
    if (auto found = find_marker_file(folder, parts, depth - 1)) return found;
  }
  return std::nullopt;
}

// Moves the entries of `from` into `to` as move_dir_contents does, leaving `held` where it is.
// A link standing where a folder is merged is replaced by a real folder, so nothing is moved
// through a link.
Status move_contents(const fs::path& from, const fs::path& to, const fs::path* held) {
  VT_TRY(create_dir_all(to));
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return error_from(ec);
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error_from(ec);
    entries.push_back(it->path());
  }
  if (ec) return error_from(ec);
  for (const fs::path& entry : entries) {
    if (held != nullptr && entry == *held) continue;
    const fs::path target = to / entry.filename();
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (ec) return error_from(ec);
    if (fs::is_directory(st)) {
      if (fs::is_symlink(fs::symlink_status(target, ec))) VT_TRY(remove_non_folder(target));
      VT_TRY(move_contents(entry, target, held));
      continue;
    }
    VT_TRY(remove_non_folder(target));
    fs::rename(entry, target, ec);
    if (ec) VT_TRY(vt::copy_file(entry, target));
  }
  return {};
}

}  // namespace

// ---- Public --------------------------------------------------------------------------------

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  const auto parts = split_components(name);
  if (has_drive(parts.front())) return false;
  for (std::string_view part : parts) {
    if (part == "..") return false;
  }
  return true;
}

std::optional<std::string> zip_rule_target(std::string_view name, std::string_view prefix,
                                           bool strip_bin) {
  std::string rel(name);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (!prefix.empty() && rel.compare(0, prefix.size(), prefix) == 0) rel.erase(0, prefix.size());
  if (strip_bin && rel.compare(0, kBinPrefix.size(), kBinPrefix) == 0) {
    rel.erase(0, kBinPrefix.size());
  }
  if (!is_safe_entry_name(rel)) return std::nullopt;
  return rel;
}

Status extract_zip(const fs::path& archive, const fs::path& dest) {
  return extract_by_zip_rules(archive, dest, platform::ArchiveKind::zip, true);
}

Status extract_tar_xz(const fs::path& archive, const fs::path& dest, bool strip_bin) {
  return extract_by_zip_rules(archive, dest, platform::ArchiveKind::tar_xz, strip_bin);
}

Status extract_7z(const fs::path& archive, const fs::path& dest) {
  const fs::path staging = dest / platform::path_from_text(kStagingFolder);
  VT_TRY(create_dir_all(staging));
  Status unpacked = [&]() -> Status {
    VT_ASSIGN_OR_RETURN(OpenArchive opened,
                        open_archive(archive, platform::ArchiveKind::seven_zip));
    VT_ASSIGN_OR_RETURN(const Destination destination, open_destination(staging));
    for (;;) {
      VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
      if (entry == nullptr) break;
      std::string name = entry_name(entry);
      while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
      if (!is_safe_entry_name(name)) continue;
      std::optional<std::string> hardlink_rel;
      if (const char* hardlink = archive_entry_hardlink(entry);
          hardlink && is_safe_entry_name(hardlink)) {
        hardlink_rel = hardlink;
      }
      VT_TRY(write_entry(opened.get(), entry, destination, name, hardlink_rel));
    }
    return drop_escaping_links(staging);
  }();
  if (!unpacked) return std::move(unpacked).take_error().context(k7zFailed);

  std::error_code ec;
  std::vector<fs::path> top;
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    top.push_back(it->path());
  }
  if (ec) return error_from(ec);
  fs::path source = staging;
  if (top.size() == 1 && fs::is_directory(fs::symlink_status(top.front(), ec))) {
    source = top.front();
  }
  VT_TRY(move_dir_contents(source, dest));
  // The lifted links now stand one level higher.
  VT_TRY(drop_escaping_links(dest));
  fs::remove_all(staging, ec);
  return {};
}

Status extract_tgz(const fs::path& archive, const fs::path& dest) {
  const std::string library = platform::kPdfiumLibraryName;
  VT_ASSIGN_OR_RETURN(OpenArchive opened,
                      open_archive(archive, platform::ArchiveKind::tar_gz_library));
  for (;;) {
    VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
    if (entry == nullptr) break;
    const std::string name = entry_name(entry);
    const std::string base = name.substr(name.find_last_of('/') + 1);
    if (base != library || !is_safe_entry_name(name) || archive_entry_filetype(entry) != AE_IFREG ||
        archive_entry_hardlink(entry) != nullptr) {
      continue;
    }
    VT_ASSIGN_OR_RETURN(const Destination destination, open_destination(dest));
    return write_data_at(opened.get(), destination.folder, library, entry_perms(entry));
  }
  return Error(library + " not found in archive");
}

std::optional<fs::path> find_file_recursive(const fs::path& dir, std::string_view name, int depth) {
  return find_marker_file(dir, {name}, depth);
}

Status flatten_to_marker(const fs::path& component_dir, std::string_view marker) {
  std::error_code ec;
  // No link may lead out of the folder before anything is moved.
  VT_TRY(drop_escaping_links(component_dir));
  if (path_exists(component_dir / platform::path_from_text(marker))) return {};
  std::vector<std::string_view> parts;
  for (std::string_view part : split_components(marker)) {
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.empty()) return Error(std::string(marker) + " not found anywhere in extracted archive");
  auto found = find_marker_file(component_dir, parts, kMarkerSearchDepth);
  if (!found) return Error(std::string(marker) + " not found anywhere in extracted archive");
  fs::path root = found->parent_path();
  for (size_t i = 1; i < parts.size(); ++i) root = root.parent_path();
  if (fs::equivalent(root, component_dir, ec)) return {};
  VT_TRY(move_dir_contents(root, component_dir));
  fs::remove_all(root, ec);
  // The moved links now stand higher up.
  return drop_escaping_links(component_dir);
}

Status move_dir_contents(const fs::path& from, const fs::path& to) {
  return move_contents(from, to, nullptr);
}

Status move_into_component(const fs::path& staged, const fs::path& component_dir,
                           std::string_view marker) {
  // Everything the marker vouches for is on the disk before the step that makes it appear.
  VT_TRY(os_status(platform::sync_tree(staged)));
  const fs::path parent = component_dir.parent_path();
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(component_dir, ec);
  if (fs::is_directory(st)) {
    fs::remove(component_dir, ec);  // only when empty
  } else if (fs::exists(st)) {
    VT_TRY(remove_non_folder(component_dir));
  }
  if (!entry_exists(component_dir)) {
    fs::rename(staged, component_dir, ec);
    if (!ec) return os_status(platform::sync_folder(parent));
  }
  // Merged into what an earlier attempt left, the marker last.
  const fs::path held = staged / platform::path_from_text(marker);
  VT_TRY(move_contents(staged, component_dir, &held));
  VT_TRY(drop_escaping_links(component_dir));
  const fs::path target = component_dir / platform::path_from_text(marker);
  VT_TRY(create_dir_all(target.parent_path()));
  VT_TRY(remove_non_folder(target));
  VT_TRY(os_status(platform::sync_tree(component_dir)));
  fs::rename(held, target, ec);
  if (ec) {
    VT_TRY(vt::copy_file(held, target));
    VT_TRY(os_status(platform::sync_tree(target)));
  }
  VT_TRY(os_status(platform::sync_folder(target.parent_path())));
  return os_status(platform::sync_folder(parent));
}

}  // namespace vt::backend
