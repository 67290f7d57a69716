/*
 * Looks up a stage's name and start message by a linear search of kStageRows. A stage without a
 * row gives empty text. percent_message appends a space, the whole percentage and a per-cent sign.
 */
#include "pipeline/stages/progress.h"

namespace vt {
namespace {

const StageRow* stage_row(Stage stage) {
  for (const StageRow& row : kStageRows) {
    if (row.stage == stage) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view stage_name(Stage stage) {
  const StageRow* row = stage_row(stage);
  return row ? row->name : "";
}

std::string_view stage_message(Stage stage) {
  const StageRow* row = stage_row(stage);
  return row ? row->message : "";
}

std::string percent_message(Stage stage, int percent) {
  return std::string(stage_message(stage)) + " " + std::to_string(percent) + "%";
}

}  // namespace vt
