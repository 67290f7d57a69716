// Where the runtime components live inside the runtime folder, per platform.
#pragma once

namespace vt::platform {

// Program paths inside the runtime folder, with forward slashes as written.
extern const char* const kRuntimeFfmpeg;   // Windows "ffmpeg/ffmpeg.exe"
extern const char* const kRuntimeFfprobe;  // Windows "ffmpeg/ffprobe.exe"
extern const char* const kRuntimeWhisper;  // Windows "whisper/faster-whisper-xxl.exe"
extern const char* const kRuntimeNode;     // Windows "node/node.exe"

}  // namespace vt::platform
