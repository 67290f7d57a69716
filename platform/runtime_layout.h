// The runtime components: one row per component holds every fact about it (folder, marker,
// override variable, program name, install method, download and archive). Status, lookup, download
// and install read these rows; a column that differs per operating system holds both values and
// `this_os` picks the one of this build.
#pragma once

#include <array>
#include <cstddef>

namespace vt::platform {

// Table order: the order of status answers, of installs and of the pipeline's lookups. `count`
// names no component: it is the number of names before it, which the table must match.
enum class RuntimeComponent { ffmpeg, whisper, node, pdfium, hyperframes, count };

inline constexpr size_t kRuntimeComponentCount = static_cast<size_t>(RuntimeComponent::count);

// How the installer puts a component into the runtime folder.
enum class InstallMethod {
  archive_download,  // download_url, unpacked by `archive`
  npm_package,       // npm_package, installed by npm (the runtime folder's, else the PATH's)
};

// How a downloaded archive is read. `zip` and `tar_xz` follow the same unpacking rules (common
// top folder and one leading "bin/" removed); `seven_zip` goes through a staging folder;
// `tar_gz_library` takes the PDFium library file only.
enum class ArchiveKind { zip, seven_zip, tar_gz_library, tar_xz };

template <class T>
struct PerOs {
  T posix;
  T windows;
};

// True in the Windows build (names_windows.cpp), false in the POSIX one (names_posix.cpp).
extern const bool kWindowsLayout;

template <class T>
const T& this_os(const PerOs<T>& value) {
  return kWindowsLayout ? value.windows : value.posix;
}

struct RuntimeComponentRow {
  RuntimeComponent component;
  const char* name;     // "ffmpeg": JSON answers and event payloads
  const char* variant;  // "Ffmpeg": temporary file names, one error text
  const char* folder;   // inside the runtime folder
  // Relative to the runtime folder, forward slashes: the component is complete when it exists.
  // For a program it is the program's path in the runtime folder.
  PerOs<const char*> marker;
  const char* override_var;  // names the program, or the folder of a component without one
  const char* program;       // bare name looked up on PATH; nullptr: a folder, not a program
  // A second program of the component; found on PATH it counts only together with the first.
  const char* companion_override_var;
  PerOs<const char*> companion_path;
  const char* companion_program;
  InstallMethod install;
  PerOs<const char*> download_url;  // nullptr unless an archive download
  const char* download_url_var;     // replaces the download location when set
  // Expected SHA-256 (hexadecimal) of the download; when set, an archive whose digest differs is
  // refused before anything of it is unpacked.
  const char* download_sha256_var;
  PerOs<ArchiveKind> archive;
  // Whether one leading "bin/" is removed from tar entries.
  PerOs<bool> archive_strips_bin;
  const char* npm_package;   // "hyperframes@latest"; nullptr unless installed by npm
  const char* npm_progress;  // reported before npm runs
};

// Rows in the order of `RuntimeComponent`, one per name (checked where the table is defined).
extern const std::array<RuntimeComponentRow, kRuntimeComponentCount> kRuntimeComponents;

inline const RuntimeComponentRow& runtime_component(RuntimeComponent component) {
  return kRuntimeComponents[static_cast<size_t>(component)];
}

// npm inside the runtime folder, and the folder that leads the PATH of the renderer's install.
inline constexpr PerOs<const char*> kRuntimeNpm = {"node/bin/npm", "node/npm.cmd"};
inline constexpr PerOs<const char*> kRuntimeNodePathDir = {"node/bin", "node"};

}  // namespace vt::platform
