#include "pipeline/stages/progress.h"

namespace vt {

std::string_view stage_name(Stage stage) {
  switch (stage) {
    case Stage::transcribe:
      return "transcribe";
    case Stage::slides:
      return "slides";
    case Stage::sync:
      return "sync";
    case Stage::composition:
      return "composition";
    case Stage::cut_segments:
      return "cut_segments";
    case Stage::render_base:
      return "render_base";
    case Stage::composite:
      return "composite";
    case Stage::verify:
      return "verify";
    case Stage::done:
      return "done";
  }
  return "";
}

std::string_view stage_message(Stage stage) {
  switch (stage) {
    case Stage::transcribe:
      return kTranscribeMessage;
    case Stage::slides:
      return kSlidesMessage;
    case Stage::sync:
      return kSyncMessage;
    case Stage::composition:
      return kCompositionMessage;
    case Stage::cut_segments:
      return kCutSegmentsMessage;
    case Stage::render_base:
      return kRenderBaseMessage;
    case Stage::composite:
      return kCompositeMessage;
    case Stage::verify:
      return kVerifyMessage;
    case Stage::done:
      return kDoneMessage;
  }
  return "";
}

std::string percent_message(Stage stage, int percent) {
  return std::string(stage_message(stage)) + " " + std::to_string(percent) + "%";
}

}  // namespace vt
