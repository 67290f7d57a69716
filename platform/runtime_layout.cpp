/*
 * Defines the table of runtime components and proves at compile time that it hangs together. Each
 * row gives one component's folder, marker, override variables, programs and install method, with
 * per-OS pairs for paths, downloads and archive handling. row_is_whole tests one row's fields
 * against each other and its install method, and rows_are_sound adds row order and uniqueness
 * across rows. Two static_asserts stop the build when either check fails, and the checked table is
 * then copied into the exported kRuntimeComponents.
 */
#include "platform/runtime_layout.h"

#include <string_view>

namespace vt::platform {

namespace {

// One row per component, one line per field; rows in the order of `RuntimeComponent`.
constexpr auto kRows = std::to_array<RuntimeComponentRow>({
    {
        .component = RuntimeComponent::ffmpeg,
        .name = "ffmpeg",
        .variant = "Ffmpeg",
        .folder = "ffmpeg",
        .marker = {"ffmpeg/ffmpeg", "ffmpeg/ffmpeg.exe"},
        .override_var = "FFMPEG",
        .program = "ffmpeg",
        .companion_override_var = "FFPROBE",
        .companion_path = {"ffmpeg/ffprobe", "ffmpeg/ffprobe.exe"},
        .companion_program = "ffprobe",
        .install = InstallMethod::archive_download,
        .download_url = {"https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/"
                         "ffmpeg-master-latest-linux64-gpl.tar.xz",
                         "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/"
                         "ffmpeg-master-latest-win64-gpl.zip"},
        .download_url_var = "VT_FFMPEG_URL",
        .download_sha256_var = "VT_FFMPEG_SHA256",
        .archive = {ArchiveKind::tar_xz, ArchiveKind::zip},
        .archive_strips_bin = {true, true},
        .npm_package = nullptr,
        .npm_progress = nullptr,
    },
    {
        .component = RuntimeComponent::whisper,
        .name = "whisper",
        .variant = "Whisper",
        .folder = "whisper",
        .marker = {"whisper/faster-whisper-xxl", "whisper/faster-whisper-xxl.exe"},
        .override_var = "VT_WHISPER",
        .program = "faster-whisper-xxl",
        .companion_override_var = nullptr,
        .companion_path = {nullptr, nullptr},
        .companion_program = nullptr,
        .install = InstallMethod::archive_download,
        .download_url = {"https://github.com/Purfview/whisper-standalone-win/releases/download/"
                         "Faster-Whisper-XXL/Faster-Whisper-XXL_r245.4_linux.7z",
                         "https://github.com/Purfview/whisper-standalone-win/releases/download/"
                         "Faster-Whisper-XXL/Faster-Whisper-XXL_r245.4_windows.7z"},
        .download_url_var = "VT_WHISPER_URL",
        .download_sha256_var = "VT_WHISPER_SHA256",
        .archive = {ArchiveKind::seven_zip, ArchiveKind::seven_zip},
        .archive_strips_bin = {true, true},
        .npm_package = nullptr,
        .npm_progress = nullptr,
    },
    {
        .component = RuntimeComponent::node,
        .name = "node",
        .variant = "Node",
        .folder = "node",
        .marker = {"node/bin/node", "node/node.exe"},
        .override_var = "VT_NODE",
        .program = "node",
        .companion_override_var = nullptr,
        .companion_path = {nullptr, nullptr},
        .companion_program = nullptr,
        .install = InstallMethod::archive_download,
        .download_url = {"https://nodejs.org/dist/v22.14.0/node-v22.14.0-linux-x64.tar.xz",
                         "https://nodejs.org/dist/v22.14.0/node-v22.14.0-win-x64.zip"},
        .download_url_var = "VT_NODE_URL",
        .download_sha256_var = "VT_NODE_SHA256",
        .archive = {ArchiveKind::tar_xz, ArchiveKind::zip},
        // The Linux archive keeps bin/ beside lib/ and bin/npm links into lib/.
        .archive_strips_bin = {false, true},
        .npm_package = nullptr,
        .npm_progress = nullptr,
    },
    {
        .component = RuntimeComponent::pdfium,
        .name = "pdfium",
        .variant = "Pdfium",
        .folder = "pdfium",
        .marker = {"pdfium/libpdfium.so", "pdfium/pdfium.dll"},
        .override_var = "VT_PDFIUM",
        .program = nullptr,
        .companion_override_var = nullptr,
        .companion_path = {nullptr, nullptr},
        .companion_program = nullptr,
        .install = InstallMethod::archive_download,
        .download_url = {"https://github.com/bblanchon/pdfium-binaries/releases/latest/download/"
                         "pdfium-linux-x64.tgz",
                         "https://github.com/bblanchon/pdfium-binaries/releases/latest/download/"
                         "pdfium-win-x64.tgz"},
        .download_url_var = "VT_PDFIUM_URL",
        .download_sha256_var = "VT_PDFIUM_SHA256",
        .archive = {ArchiveKind::tar_gz_library, ArchiveKind::tar_gz_library},
        .archive_strips_bin = {true, true},
        .npm_package = nullptr,
        .npm_progress = nullptr,
    },
    {
        .component = RuntimeComponent::hyperframes,
        .name = "hyperframes",
        .variant = "Hyperframes",
        .folder = "hyperframes",
        .marker = {"hyperframes/node_modules/hyperframes/package.json",
                   "hyperframes/node_modules/hyperframes/package.json"},
        .override_var = "VT_HYPERFRAMES_DIR",
        .program = nullptr,
        .companion_override_var = nullptr,
        .companion_path = {nullptr, nullptr},
        .companion_program = nullptr,
        .install = InstallMethod::npm_package,
        .download_url = {nullptr, nullptr},
        .download_url_var = nullptr,
        .download_sha256_var = nullptr,
        .archive = {ArchiveKind::zip, ArchiveKind::zip},
        .archive_strips_bin = {true, true},
        .npm_package = "hyperframes@latest",
        .npm_progress = "Installing the renderer (npm)\u2026",
    },
});

// Compares text, not pointers, so two distinct literals with equal text count as the same. Callers
// pass only fields that row_is_whole has already found non-null.
constexpr bool same(const char* a, const char* b) {
  return std::string_view(a) == std::string_view(b);
}

// The marker lies in the component's folder: "node/bin/node" in "node".
constexpr bool in_folder(const char* marker, const char* folder) {
  // Holds when the marker starts with the folder name, then '/', then at least one more character:
  // "node/bin/node" in "node" gives 13 > 5, prefix "node", then '/', so true; "nodes/x" fails on
  // the character after the prefix, and "node/" fails the length test.
  const std::string_view rel(marker);
  const std::string_view dir(folder);
  return rel.size() > dir.size() + 1 && rel.substr(0, dir.size()) == dir && rel[dir.size()] == '/';
}

// Both OS values present, for fields that a row of a given kind must give on each system.
template <class T>
constexpr bool both_set(const PerOs<T*>& value) {
  return value.posix != nullptr && value.windows != nullptr;
}
// Neither OS value present; a half-set pair passes neither test, so it fails whichever one a row
// is checked with.
template <class T>
constexpr bool both_unset(const PerOs<T*>& value) {
  return value.posix == nullptr && value.windows == nullptr;
}

// Whether one row's fields agree with each other; false at the first missing or contradicting
// field.
constexpr bool row_is_whole(const RuntimeComponentRow& row) {
  if (row.name == nullptr || row.variant == nullptr || row.folder == nullptr ||
      row.override_var == nullptr || !both_set(row.marker)) {
    return false;
  }
  // The marker for each OS must lie under this row's own folder.
  if (!in_folder(row.marker.posix, row.folder) || !in_folder(row.marker.windows, row.folder)) {
    return false;
  }
  const bool companion = row.companion_program != nullptr;
  // The companion fields go together: companion_program and companion_override_var are both set or
  // both null, companion_path is set on both systems exactly when there is a companion, and a
  // companion needs a main program. The ffmpeg row sets all of them; the whisper row leaves all of
  // them null.
  if ((row.companion_override_var != nullptr) != companion ||
      (companion ? !both_set(row.companion_path) : !both_unset(row.companion_path)) ||
      (companion && row.program == nullptr)) {
    return false;
  }
  // Only a companion's paths are checked against the folder, since without a companion they are
  // null.
  if (companion && (!in_folder(row.companion_path.posix, row.folder) ||
                    !in_folder(row.companion_path.windows, row.folder))) {
    return false;
  }
  // Archive rows need both download locations and both variables and must leave the npm fields
  // null; npm rows need no download locations but both npm fields, and their download variables
  // are not checked.
  switch (row.install) {
    case InstallMethod::archive_download:
      return both_set(row.download_url) && row.download_url_var != nullptr &&
             row.download_sha256_var != nullptr && row.npm_package == nullptr &&
             row.npm_progress == nullptr;
    case InstallMethod::npm_package:
      return both_unset(row.download_url) && row.npm_package != nullptr &&
             row.npm_progress != nullptr;
  }
  // Reached only for an install value that matches neither case.
  return false;
}

constexpr bool rows_are_sound() {
  for (size_t i = 0; i < kRows.size(); ++i) {
    const RuntimeComponentRow& row = kRows[i];
    // Row i must name the i-th enum value, which lets runtime_component index the array by the
    // enum. The short-circuit keeps a row that failed row_is_whole out of the comparisons, so same
    // never reads a null field.
    if (static_cast<size_t>(row.component) != i || !row_is_whole(row)) return false;
    // Each pair of rows is compared once, with j only below i.
    for (size_t j = 0; j < i; ++j) {
      const RuntimeComponentRow& other = kRows[j];
      if (same(row.name, other.name) || same(row.variant, other.variant) ||
          same(row.folder, other.folder) || same(row.override_var, other.override_var)) {
        return false;
      }
    }
  }
  return true;
}

// std::to_array sizes kRows from its initializers, so an enum name added without a row, or a row
// added without a name, fails here.
static_assert(kRows.size() == kRuntimeComponentCount,
              "one row per name in RuntimeComponent, and one name per row");
static_assert(rows_are_sound(),
              "row i names the i-th RuntimeComponent, every field its install method needs is "
              "set, the marker and companion lie in the row's folder, and no two rows share a "
              "name, variant, folder or override variable");

}  // namespace

// Copied from the checked constexpr table, so the exported array holds exactly the rows the
// assertions passed.
const std::array<RuntimeComponentRow, kRuntimeComponentCount> kRuntimeComponents = kRows;

}  // namespace vt::platform
