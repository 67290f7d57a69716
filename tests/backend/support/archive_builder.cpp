/*
 * Writes archive files for tests from a list of entries. write_zip builds a ZIP by hand: each
 * entry's payload goes through compress, a local header plus the data is appended to the output,
 * and the matching central-directory record is collected in a second buffer that is appended at
 * the end with the end record. write_archive hands the same entries to libarchive to produce 7z,
 * gzip-compressed tar or xz-compressed tar. The two writers share nothing but the ArchiveEntry
 * list and its types.
 */
#include "tests/backend/support/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vt::test {

namespace {

// Writes the low 16 bits of v little-endian, which is how every ZIP header field is stored.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// A 32-bit field is written as two little-endian halves, low half first.
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// Returns data packed by the given method; stored returns it as is.
std::string compress(const std::string& data, ZipMethod method) {
  switch (method) {
    case ZipMethod::stored:
      return data;
    case ZipMethod::deflate: {
      z_stream z{};
      // Window bits of -15 produce raw deflate with no zlib header or checksum, which is the form
      // ZIP entries carry.
      deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      // deflateBound plus a margin lets Z_FINISH complete in one call, so total_out covers the
      // whole stream.
      std::string out(deflateBound(&z, data.size()) + 16, '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FINISH);
      out.resize(z.total_out);
      deflateEnd(&z);
      return out;
    }
    case ZipMethod::bzip2: {
      // The buffer has headroom above the input size. On return, len holds the compressed length,
      // which is used to trim out.
      unsigned int len = static_cast<unsigned int>(data.size() * 1.02 + 700);
      std::string out(len, '\0');
      BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                               static_cast<unsigned int>(data.size()), 9, 0, 0);
      out.resize(len);
      return out;
    }
    case ZipMethod::zstd: {
      std::string out(ZSTD_compressBound(data.size()), '\0');
      // ZSTD_compress returns the compressed size, which trims the bound-sized buffer. Level 3 is
      // used.
      out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
      return out;
    }
    case ZipMethod::xz: {
      std::string out(lzma_stream_buffer_bound(data.size()), '\0');
      size_t pos = 0;
      // Uses preset 6 with a CRC64 check. pos advances to the end of the written stream.
      lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
      out.resize(pos);
      return out;
    }
  }
  // Reached only if method holds a value outside the listed enumerators.
  throw std::logic_error("method");
}

}  // namespace

// Builds the whole file in memory. Local headers and data go into out, while the matching
// central-directory records collect in central, which is appended afterwards.
void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
               ZipMethod method) {
  std::string out;
  std::string central;
  for (const ArchiveEntry& entry : entries) {
    const bool folder = entry.type == ArchiveEntry::Type::folder;
    const bool link = entry.type == ArchiveEntry::Type::symlink;
    // A symlink's data is its target path. Folders and files use entry.data, so a hardlink is
    // written as a regular file with its data.
    const std::string raw = link ? entry.link : entry.data;
    // Folders are always stored, whatever method is asked for.
    const ZipMethod m = folder ? ZipMethod::stored : method;
    const std::string packed = compress(raw, m);
    // The CRC covers the uncompressed bytes, not the packed ones.
    const uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    // The version needed to extract is 20 for stored and deflate and 63 for the other methods.
    const uint32_t version = m == ZipMethod::stored || m == ZipMethod::deflate ? 20 : 63;
    // The offset is captured before the local header is written, so the central record can point
    // back to it.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // The Unix file-type bits for directory, symlink or regular file are ORed onto the entry's
    // permission bits.
    uint32_t unix_mode = entry.mode | (folder ? 0040000u : link ? 0120000u : 0100000u);

    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, 0);  // flags
    // The enumerator's numeric value is written as the method field, so ZipMethod's values must be
    // the ZIP method numbers.
    put16(out, static_cast<uint32_t>(m));
    put16(out, 0);
    put16(out, 0x21);  // 1980-01-01
    put32(out, crc);
    put32(out, static_cast<uint32_t>(packed.size()));
    put32(out, static_cast<uint32_t>(raw.size()));
    put16(out, static_cast<uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += packed;

    put32(central, 0x02014b50);
    // Host system 3 (Unix) sits in the high byte, so readers take the mode from the external
    // attributes.
    put16(central, (3u << 8) | 63u);  // made by Unix
    put16(central, version);
    put16(central, 0);
    put16(central, static_cast<uint32_t>(m));
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(packed.size()));
    put32(central, static_cast<uint32_t>(raw.size()));
    put16(central, static_cast<uint32_t>(entry.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The Unix mode lives in the high 16 bits of the external attributes.
    put32(central, unix_mode << 16);
    put32(central, offset);
    central += entry.name;
  }
  // Sizes, offsets and counts are written as 32 or 16 bits with no ZIP64 records, which bounds the
  // archive size and its entry count.
  const uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  // The end record holds disk numbers 0, the entry count twice (this disk and total), the
  // directory's size and offset, and an empty comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << out;
}

// Produces the other formats through libarchive, writing tar in restricted pax form with gzip or
// xz filtering.
void write_archive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                   LibFormat format) {
  archive* a = archive_write_new();
  switch (format) {
    case LibFormat::seven_zip:
      archive_write_set_format_7zip(a);
      break;
    case LibFormat::tar_gz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_gzip(a);
      break;
    case LibFormat::tar_xz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_xz(a);
      break;
  }
  // A failure to open throws with libarchive's message.
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a));
  }
  for (const ArchiveEntry& entry : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, entry.name.c_str());
    archive_entry_set_perm(e, entry.mode);
    switch (entry.type) {
      case ArchiveEntry::Type::file:
        archive_entry_set_filetype(e, AE_IFREG);
        // Only regular files get a size, and it must match the bytes written below.
        archive_entry_set_size(e, static_cast<la_int64_t>(entry.data.size()));
        break;
      case ArchiveEntry::Type::folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case ArchiveEntry::Type::symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, entry.link.c_str());
        break;
      // A hardlink entry is a regular-file header naming its target. It carries no data, because
      // only file entries write data.
      case ArchiveEntry::Type::hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, entry.link.c_str());
        break;
    }
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    // Empty files skip the data call, since the header already declared size 0.
    if (entry.type == ArchiveEntry::Type::file && !entry.data.empty()) {
      archive_write_data(a, entry.data.data(), entry.data.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the trailers and flushes the archive before the handle is freed.
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace vt::test
