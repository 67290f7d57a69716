// Where the runtime components live inside the runtime folder, per platform.
#pragma once

namespace vt::platform {

// Program paths inside the runtime folder, with forward slashes as written.
extern const char* const kRuntimeFfmpeg;   // Windows "ffmpeg/ffmpeg.exe"
extern const char* const kRuntimeFfprobe;  // Windows "ffmpeg/ffprobe.exe"
extern const char* const kRuntimeWhisper;  // Windows "whisper/faster-whisper-xxl.exe"
extern const char* const kRuntimeNode;     // Windows "node/node.exe"

}  // namespace vt::platform

// ---- Installer: download sources, archive kinds, install markers -------------------------
// Defined inline here so the installer needs no further platform sources.

namespace vt::platform {

// How a downloaded archive is read. `zip` and `tar_xz` follow the same unpacking rules (common
// top folder and one leading "bin/" removed); `seven_zip` goes through a staging folder;
// `tar_gz_library` takes the PDFium library file only.
enum class ArchiveKind { zip, seven_zip, tar_gz_library, tar_xz };

// Default download locations; each may be replaced through the environment variable below.
#ifdef _WIN32
inline constexpr const char* kFfmpegDownloadUrl =
    "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/"
    "ffmpeg-master-latest-win64-gpl.zip";
inline constexpr const char* kWhisperDownloadUrl =
    "https://github.com/Purfview/whisper-standalone-win/releases/download/Faster-Whisper-XXL/"
    "Faster-Whisper-XXL_r245.4_windows.7z";
inline constexpr const char* kNodeDownloadUrl =
    "https://nodejs.org/dist/v22.14.0/node-v22.14.0-win-x64.zip";
inline constexpr const char* kPdfiumDownloadUrl =
    "https://github.com/bblanchon/pdfium-binaries/releases/latest/download/pdfium-win-x64.tgz";
inline constexpr ArchiveKind kFfmpegArchiveKind = ArchiveKind::zip;
inline constexpr ArchiveKind kNodeArchiveKind = ArchiveKind::zip;
#else
inline constexpr const char* kFfmpegDownloadUrl =
    "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/"
    "ffmpeg-master-latest-linux64-gpl.tar.xz";
inline constexpr const char* kWhisperDownloadUrl =
    "https://github.com/Purfview/whisper-standalone-win/releases/download/Faster-Whisper-XXL/"
    "Faster-Whisper-XXL_r245.4_linux.7z";
inline constexpr const char* kNodeDownloadUrl =
    "https://nodejs.org/dist/v22.14.0/node-v22.14.0-linux-x64.tar.xz";
inline constexpr const char* kPdfiumDownloadUrl =
    "https://github.com/bblanchon/pdfium-binaries/releases/latest/download/pdfium-linux-x64.tgz";
inline constexpr ArchiveKind kFfmpegArchiveKind = ArchiveKind::tar_xz;
inline constexpr ArchiveKind kNodeArchiveKind = ArchiveKind::tar_xz;
#endif
inline constexpr ArchiveKind kWhisperArchiveKind = ArchiveKind::seven_zip;
inline constexpr ArchiveKind kPdfiumArchiveKind = ArchiveKind::tar_gz_library;

// Environment variables that replace the default download locations.
inline constexpr const char* kFfmpegDownloadUrlEnv = "VT_FFMPEG_URL";
inline constexpr const char* kWhisperDownloadUrlEnv = "VT_WHISPER_URL";
inline constexpr const char* kNodeDownloadUrlEnv = "VT_NODE_URL";
inline constexpr const char* kPdfiumDownloadUrlEnv = "VT_PDFIUM_URL";

// Environment variables holding the expected SHA-256 (hexadecimal) of each download; when set,
// an archive whose digest differs is refused before anything of it is unpacked.
inline constexpr const char* kFfmpegDownloadSha256Env = "VT_FFMPEG_SHA256";
inline constexpr const char* kWhisperDownloadSha256Env = "VT_WHISPER_SHA256";
inline constexpr const char* kNodeDownloadSha256Env = "VT_NODE_SHA256";
inline constexpr const char* kPdfiumDownloadSha256Env = "VT_PDFIUM_SHA256";

// Whether one leading "bin/" is removed from Node's archive entries. Node's Linux archive keeps
// bin/ beside lib/, and bin/npm is a link into lib/, so its tree is kept as it is.
#ifdef _WIN32
inline constexpr bool kNodeArchiveStripsBin = true;
#else
inline constexpr bool kNodeArchiveStripsBin = false;
#endif

// Install markers, relative to the runtime folder: a component is complete when its marker
// exists.
#ifdef _WIN32
inline constexpr const char* kFfmpegMarker = "ffmpeg/ffmpeg.exe";
inline constexpr const char* kWhisperMarker = "whisper/faster-whisper-xxl.exe";
inline constexpr const char* kNodeMarker = "node/node.exe";
inline constexpr const char* kPdfiumMarker = "pdfium/pdfium.dll";
#else
inline constexpr const char* kFfmpegMarker = "ffmpeg/ffmpeg";
inline constexpr const char* kWhisperMarker = "whisper/faster-whisper-xxl";
inline constexpr const char* kNodeMarker = "node/bin/node";
inline constexpr const char* kPdfiumMarker = "pdfium/libpdfium.so";
#endif
inline constexpr const char* kHyperframesMarker =
    "hyperframes/node_modules/hyperframes/package.json";

// npm inside the runtime folder, and the folder that leads the PATH of the renderer's install.
#ifdef _WIN32
inline constexpr const char* kRuntimeNpm = "node/npm.cmd";
inline constexpr const char* kRuntimeNodePathDir = "node";
#else
inline constexpr const char* kRuntimeNpm = "node/bin/npm";
inline constexpr const char* kRuntimeNodePathDir = "node/bin";
#endif

}  // namespace vt::platform
