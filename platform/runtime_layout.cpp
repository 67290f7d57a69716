#include "platform/runtime_layout.h"

namespace vt::platform {

// One row per component, one line per field; rows in the order of `RuntimeComponent`.
const std::array<RuntimeComponentRow, kRuntimeComponentCount> kRuntimeComponents = {{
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
        .download_url = {"https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/"
                         "ffmpeg-master-latest-linux64-gpl.tar.xz",
                         "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/"
                         "ffmpeg-master-latest-win64-gpl.zip"},
        .download_url_var = "VT_FFMPEG_URL",
        .download_sha256_var = "VT_FFMPEG_SHA256",
        .archive = {ArchiveKind::tar_xz, ArchiveKind::zip},
        .archive_strips_bin = {true, true},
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
        .download_url = {"https://github.com/Purfview/whisper-standalone-win/releases/download/"
                         "Faster-Whisper-XXL/Faster-Whisper-XXL_r245.4_linux.7z",
                         "https://github.com/Purfview/whisper-standalone-win/releases/download/"
                         "Faster-Whisper-XXL/Faster-Whisper-XXL_r245.4_windows.7z"},
        .download_url_var = "VT_WHISPER_URL",
        .download_sha256_var = "VT_WHISPER_SHA256",
        .archive = {ArchiveKind::seven_zip, ArchiveKind::seven_zip},
        .archive_strips_bin = {true, true},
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
        .download_url = {"https://nodejs.org/dist/v22.14.0/node-v22.14.0-linux-x64.tar.xz",
                         "https://nodejs.org/dist/v22.14.0/node-v22.14.0-win-x64.zip"},
        .download_url_var = "VT_NODE_URL",
        .download_sha256_var = "VT_NODE_SHA256",
        .archive = {ArchiveKind::tar_xz, ArchiveKind::zip},
        // The Linux archive keeps bin/ beside lib/ and bin/npm links into lib/.
        .archive_strips_bin = {false, true},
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
        .download_url = {"https://github.com/bblanchon/pdfium-binaries/releases/latest/download/"
                         "pdfium-linux-x64.tgz",
                         "https://github.com/bblanchon/pdfium-binaries/releases/latest/download/"
                         "pdfium-win-x64.tgz"},
        .download_url_var = "VT_PDFIUM_URL",
        .download_sha256_var = "VT_PDFIUM_SHA256",
        .archive = {ArchiveKind::tar_gz_library, ArchiveKind::tar_gz_library},
        .archive_strips_bin = {true, true},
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
        .download_url = {nullptr, nullptr},
        .download_url_var = nullptr,
        .download_sha256_var = nullptr,
        .archive = {ArchiveKind::zip, ArchiveKind::zip},
        .archive_strips_bin = {true, true},
    },
}};

}  // namespace vt::platform
