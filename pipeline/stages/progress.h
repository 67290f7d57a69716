// The pipeline's stages and how progress leaves it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "pipeline/verify/report.h"

namespace vt {

// Each has its row in kStageRows; `done` stays last.
enum class Stage {
  transcribe = 0,
  slides = 1,
  sync = 2,
  composition = 3,
  cut_segments = 4,
  render_base = 5,
  composite = 6,
  verify = 7,
  done = 8,
};

// The messages reported when a stage starts ("…" is U+2026).
inline constexpr std::string_view kTranscribeMessage = "Transcribing lecture audio\u2026";
inline constexpr std::string_view kSlidesMessage =
    "Rendering slides and sampling the deck's palette\u2026";
inline constexpr std::string_view kSyncMessage = "Syncing slides to speech with AI\u2026";
inline constexpr std::string_view kOfflineSyncMessage =
    "Using existing mapping.json (offline mode)\u2026";
inline constexpr std::string_view kCompositionMessage = "Building the video composition\u2026";
inline constexpr std::string_view kCutSegmentsMessage = "Cutting presenter segments\u2026";
inline constexpr std::string_view kRenderBaseMessage =
    "Rendering the base video (this is the long step)\u2026";
inline constexpr std::string_view kCompositeMessage =
    "Compositing presenter and restoring original audio\u2026";
inline constexpr std::string_view kVerifyMessage = "Verifying audio/video sync\u2026";
inline constexpr std::string_view kDoneMessage = "Done.";

// One stage: its name in progress events and the message reported when it starts. The sync
// stage has two messages: its row's with sync settings, kOfflineSyncMessage without.
struct StageRow {
  Stage stage;
  std::string_view name;
  std::string_view message;
};

// Every stage, in order.
inline constexpr StageRow kStageRows[] = {
    {Stage::transcribe, "transcribe", kTranscribeMessage},
    {Stage::slides, "slides", kSlidesMessage},
    {Stage::sync, "sync", kSyncMessage},
    {Stage::composition, "composition", kCompositionMessage},
    {Stage::cut_segments, "cut_segments", kCutSegmentsMessage},
    {Stage::render_base, "render_base", kRenderBaseMessage},
    {Stage::composite, "composite", kCompositeMessage},
    {Stage::verify, "verify", kVerifyMessage},
    {Stage::done, "done", kDoneMessage},
};

// "transcribe", "slides", ... from the stage's row.
std::string_view stage_name(Stage stage);

// The message of the stage's row.
std::string_view stage_message(Stage stage);

// "{the stage's message} {percent}%": the stage's own text, one space, the whole percentage and
// the per-cent sign ("Compositing presenter and restoring original audio… 43%").
std::string percent_message(Stage stage, int percent);

// Called on the thread that runs the pipeline; the message is borrowed for the call.
using ProgressCallback = std::function<void(Stage stage, std::string_view message)>;

struct RunOutput {
  std::filesystem::path final_mp4;
  VerifyReport verify;
};

}  // namespace vt
