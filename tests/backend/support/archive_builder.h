// Archives built at test time: ZIP with a chosen compression method (own writer, since the
// library writes only stored and deflate entries), and 7z, tar.gz, tar.xz through libarchive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

struct ArchiveEntry {
  enum class Type { file, folder, symlink, hardlink };
  std::string name;
  std::string data;  // file contents
  Type type = Type::file;
  std::string link;  // symlink target, or the archive name a hard link refers to
  unsigned mode = 0644;
};

inline ArchiveEntry file_entry(std::string name, std::string data, unsigned mode = 0644) {
  return {std::move(name), std::move(data), ArchiveEntry::Type::file, "", mode};
}
inline ArchiveEntry folder_entry(std::string name) {
  return {std::move(name), "", ArchiveEntry::Type::folder, "", 0755};
}
inline ArchiveEntry symlink_entry(std::string name, std::string target) {
  return {std::move(name), "", ArchiveEntry::Type::symlink, std::move(target), 0777};
}
inline ArchiveEntry hardlink_entry(std::string name, std::string target) {
  return {std::move(name), "", ArchiveEntry::Type::hardlink, std::move(target), 0644};
}

enum class ZipMethod { stored = 0, deflate = 8, bzip2 = 12, zstd = 93, xz = 95 };
void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
               ZipMethod method = ZipMethod::deflate);

enum class LibFormat { seven_zip, tar_gz, tar_xz };
void write_archive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                   LibFormat format);

}  // namespace vt::test
