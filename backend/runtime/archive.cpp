#include "backend/runtime/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "pipeline/core/fs.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt::backend {
namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingFolder = "_staging";
constexpr std::string_view kBinPrefix = "bin/";
constexpr size_t kTarReadBlock = 32 * 1024;
constexpr size_t kCopyBuffer = 64 * 1024;
constexpr int kMarkerSearchDepth = 4;
constexpr const char* k7zFailed = "7z extraction failed";

enum class Container { zip, seven_zip, tar_gz, tar_xz };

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

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// True when `path` is `root` or lies below it; both canonical.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The real location of `path` with every existing link resolved.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

Error os_error_from(const std::error_code& ec) {
  return error_from(ec);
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

Result<OpenArchive> open_archive(const fs::path& path, Container container) {
  OpenArchive out;
  errno = 0;
  out.source->file = platform::open_file(path, "rb");
  if (out.source->file == nullptr)
    return errno != 0 ? last_os_error() : Error("cannot open archive");
  out.reader.reset(archive_read_new());
  archive* a = out.get();
  switch (container) {
    case Container::zip:
      archive_read_support_format_zip_seekable(a);
      break;
    case Container::seven_zip:
      archive_read_support_format_7zip(a);
      break;
    case Container::tar_gz:
      archive_read_support_filter_gzip(a);
      archive_read_support_format_tar(a);
      archive_read_support_format_gnutar(a);
      break;
    case Container::tar_xz:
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
  if (rc < ARCHIVE_WARN) return Error(reader_text(a));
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

// ---- Writing entries -----------------------------------------------------------------------

// Removes a file or link standing at `path` (never a folder).
Status remove_non_folder(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return {};
  if (fs::is_directory(st)) return os_error_from(std::make_error_code(std::errc::is_a_directory));
  fs::remove(path, ec);
  if (ec) return os_error_from(ec);
  return {};
}

Status write_data(archive* a, const fs::path& target, fs::perms perm) {
  VT_TRY(remove_non_folder(target));
  errno = 0;
  std::FILE* file = platform::open_file(target, "wb");
  if (file == nullptr) return errno != 0 ? last_os_error() : Error("cannot create file");
  std::vector<char> buffer(kCopyBuffer);
  Status status;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      status = Error(reader_text(a));
      break;
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
      status = last_os_error();
      break;
    }
  }
  if (std::fclose(file) != 0 && status) status = last_os_error();
  if (status) {
    std::error_code ec;
    fs::permissions(target, perm, ec);
    if (ec) status = os_error_from(ec);
  }
  return status;
}

// The entry's permission bits; files without any get rw-r--r--.
fs::perms entry_perms(archive_entry* entry) {
  const auto bits = static_cast<unsigned>(archive_entry_perm(entry)) & 0777u;
  return fs::perms(bits == 0 ? 0644u : bits);
}

// A link target that, read from the link's folder `link_dir` (relative to the destination),
// stays inside the destination.
bool link_target_is_safe(std::string_view link_rel, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return false;
  std::vector<std::string_view> stack = split_components(link_rel);
  stack.pop_back();  // the link's own name
  const auto parts = split_components(target);
  if (!parts.empty() && has_drive(parts.front())) return false;
  for (std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
    } else {
      stack.push_back(part);
    }
  }
  return true;
}

struct Destination {
  fs::path root;       // as given
  fs::path canonical;  // with links resolved
};

Result<Destination> prepare_destination(const fs::path& dest) {
  VT_TRY(create_dir_all(dest));
  return Destination{dest, resolved(fs::absolute(dest))};
}

// Writes one entry under the relative name `rel` (already checked by is_safe_entry_name).
// Entries whose real location would leave the destination are passed over.
Status write_entry(archive* a, archive_entry* entry, const Destination& dest,
                   const std::string& rel, const std::string& prefix, bool strip_bin,
                   bool name_rules) {
  const fs::path target = dest.root / fs::path(rel);
  VT_TRY(create_dir_all(target.parent_path()));
  if (!is_within(resolved(fs::absolute(target.parent_path())), dest.canonical)) return {};

  const char* hardlink = archive_entry_hardlink(entry);
  const char* symlink = archive_entry_symlink(entry);
  const auto type = archive_entry_filetype(entry);
  if (hardlink != nullptr) {
    std::optional<std::string> source_rel =
        name_rules
            ? zip_rule_target(hardlink, prefix, strip_bin)
            : (is_safe_entry_name(hardlink) ? std::optional<std::string>(hardlink) : std::nullopt);
    if (!source_rel) return {};
    const fs::path source = dest.root / fs::path(*source_rel);
    if (!is_within(resolved(fs::absolute(source)), dest.canonical)) return {};
    VT_TRY(remove_non_folder(target));
    std::error_code ec;
    fs::create_hard_link(source, target, ec);
    if (ec) VT_TRY(vt::copy_file(source, target));
    return {};
  }
  if (symlink != nullptr || type == AE_IFLNK) {
    if (symlink == nullptr || !link_target_is_safe(rel, symlink)) return {};
    VT_TRY(remove_non_folder(target));
    std::error_code ec;
    fs::create_symlink(fs::path(symlink), target, ec);
    if (ec) return os_error_from(ec);
    // A link may reach out through links laid earlier; such a link is not kept.
    if (!is_within(resolved(fs::absolute(target)), dest.canonical)) fs::remove(target, ec);
    return {};
  }
  if (type == AE_IFDIR) return create_dir_all(target);
  if (type != AE_IFREG && type != 0) return {};  // devices, FIFOs, sockets
  return write_data(a, target, entry_perms(entry));
}

// Removes links left in the tree that resolve outside the destination (a later entry may have
// turned an earlier inside link into an outside one).
void drop_escaping_links(const Destination& dest) {
  std::error_code ec;
  std::vector<fs::path> escaping;
  for (auto it = fs::recursive_directory_iterator(dest.root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec) && !is_within(resolved(fs::absolute(it->path())), dest.canonical)) {
      escaping.push_back(it->path());
    }
  }
  for (const fs::path& link : escaping) fs::remove(link, ec);
}

// ---- ZIP rules (ZIP and tar.xz) ------------------------------------------------------------

Result<std::string> common_prefix(const fs::path& path, Container container) {
  VT_ASSIGN_OR_RETURN(OpenArchive opened, open_archive(path, container));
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

Status extract_by_zip_rules(const fs::path& path, const fs::path& dest, Container container,
                            bool strip_bin) {
  VT_ASSIGN_OR_RETURN(const std::string prefix, common_prefix(path, container));
  VT_ASSIGN_OR_RETURN(const Destination destination, prepare_destination(dest));
  VT_ASSIGN_OR_RETURN(OpenArchive opened, open_archive(path, container));
  for (;;) {
    VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
    if (entry == nullptr) break;
    const std::string name = entry_name(entry);
    if (is_folder_entry(entry, name)) continue;
    const auto rel = zip_rule_target(name, prefix, strip_bin);
    if (!rel) continue;
    VT_TRY(write_entry(opened.get(), entry, destination, *rel, prefix, strip_bin, true));
  }
  drop_escaping_links(destination);
  return {};
}

// ---- Search and move -----------------------------------------------------------------------

// The first regular file whose name is the last of `parts` and whose parent folders carry the
// names before it, searched `depth` levels deep; a folder's files before its sub-folders.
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
    const fs::file_status st = fs::status(entry, st_ec);
    if (st_ec) continue;
    if (fs::is_regular_file(st) && iequals_ascii(entry.filename().string(), parts.back())) {
      fs::path parent = entry.parent_path();
      bool matches = true;
      for (size_t i = parts.size() - 1; i-- > 0 && matches;) {
        matches = iequals_ascii(parent.filename().string(), parts[i]);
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
  return extract_by_zip_rules(archive, dest, Container::zip, true);
}

Status extract_tar_xz(const fs::path& archive, const fs::path& dest, bool strip_bin) {
  return extract_by_zip_rules(archive, dest, Container::tar_xz, strip_bin);
}

Status extract_7z(const fs::path& archive, const fs::path& dest) {
  const fs::path staging = dest / kStagingFolder;
  VT_TRY(create_dir_all(staging));
  Status unpacked = [&]() -> Status {
    VT_ASSIGN_OR_RETURN(OpenArchive opened, open_archive(archive, Container::seven_zip));
    VT_ASSIGN_OR_RETURN(const Destination destination, prepare_destination(staging));
    for (;;) {
      VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
      if (entry == nullptr) break;
      std::string name = entry_name(entry);
      while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
      if (!is_safe_entry_name(name)) continue;
      VT_TRY(write_entry(opened.get(), entry, destination, name, "", false, false));
    }
    drop_escaping_links(destination);
    return {};
  }();
  if (!unpacked) return std::move(unpacked).take_error().context(k7zFailed);

  std::error_code ec;
  std::vector<fs::path> top;
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    top.push_back(it->path());
  }
  if (ec) return os_error_from(ec);
  fs::path source = staging;
  if (top.size() == 1 && fs::is_directory(fs::symlink_status(top.front(), ec))) {
    source = top.front();
  }
  VT_TRY(move_dir_contents(source, dest));
  fs::remove_all(staging, ec);
  return {};
}

Status extract_tgz(const fs::path& archive, const fs::path& dest) {
  const std::string library = platform::kPdfiumLibraryName;
  VT_ASSIGN_OR_RETURN(OpenArchive opened, open_archive(archive, Container::tar_gz));
  for (;;) {
    VT_ASSIGN_OR_RETURN(archive_entry * entry, next_entry(opened.get()));
    if (entry == nullptr) break;
    const std::string name = entry_name(entry);
    const std::string base = name.substr(name.find_last_of('/') + 1);
    if (base != library || archive_entry_filetype(entry) != AE_IFREG) continue;
    VT_TRY(create_dir_all(dest));
    return write_data(opened.get(), dest / library, entry_perms(entry));
  }
  return Error(library + " not found in archive");
}

std::optional<fs::path> find_file_recursive(const fs::path& dir, std::string_view name, int depth) {
  return find_marker_file(dir, {name}, depth);
}

Status flatten_to_marker(const fs::path& component_dir, std::string_view marker) {
  std::error_code ec;
  if (fs::exists(component_dir / fs::path(std::string(marker)), ec)) return {};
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
  return {};
}

Status move_dir_contents(const fs::path& from, const fs::path& to) {
  VT_TRY(create_dir_all(to));
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return os_error_from(ec);
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return os_error_from(ec);
    entries.push_back(it->path());
  }
  if (ec) return os_error_from(ec);
  for (const fs::path& entry : entries) {
    const fs::path target = to / entry.filename();
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (ec) return os_error_from(ec);
    if (fs::is_directory(st)) {
      VT_TRY(move_dir_contents(entry, target));
      continue;
    }
    VT_TRY(remove_non_folder(target));
    fs::rename(entry, target, ec);
    if (ec) VT_TRY(vt::copy_file(entry, target));
  }
  return {};
}

}  // namespace vt::backend
