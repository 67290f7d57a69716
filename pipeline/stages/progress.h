// The pipeline's stages and how progress leaves it.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "pipeline/verify/report.h"

namespace vt {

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

// "transcribe", "slides", ...
std::string_view stage_name(Stage stage);

// Called on the thread that runs the pipeline; the message is borrowed for the call.
using ProgressCallback = std::function<void(Stage stage, std::string_view message)>;

struct RunOutput {
  std::filesystem::path final_mp4;
  VerifyReport verify;
};

}  // namespace vt
