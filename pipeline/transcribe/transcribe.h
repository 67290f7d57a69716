// Speech recognition with faster-whisper-xxl and reading its JSON transcript.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/records/records.h"
#include "pipeline/tools/tools.h"

namespace vt {

// Reported as a line of the transcribe stage before the run on the processor.
inline constexpr std::string_view kGpuRetryMessage =
    "GPU acceleration failed on this machine \u2014 retrying on CPU (slower but reliable)\u2026";

// Runs faster-whisper-xxl into `output_dir` (retrying once on the processor after a
// graphics-processor failure) and reads the segments it wrote.
Result<std::vector<TranscriptSegment>> transcribe_audio(const Tools& tools,
                                                        const std::filesystem::path& recording,
                                                        const std::filesystem::path& output_dir,
                                                        const WhisperOptions& options,
                                                        const LineCallback& on_line);

// Segments of a transcript JSON file (the program's output or the project's transcript.json);
// never an empty list.
Result<std::vector<TranscriptSegment>> read_transcript(const std::filesystem::path& path);

// The program's argument list; `device` is none on the first run and "cpu" on the retry.
std::vector<std::string> whisper_args(const std::filesystem::path& recording,
                                      const std::filesystem::path& output_dir,
                                      const WhisperOptions& options,
                                      const std::optional<std::string>& device);

// The last 12 lines of a run's output tail, joined by "\n".
std::string output_tail(std::string_view tail);

// True when the lower-cased tail holds one of the graphics-processor failure words.
bool mentions_gpu_failure(std::string_view tail);

// The program's JSON file in `output_dir`: "<recording stem>.json" when present, else the
// most recently modified "*.json" there.
Result<std::filesystem::path> find_transcript_json(const std::filesystem::path& output_dir,
                                                   const std::filesystem::path& recording);

}  // namespace vt
