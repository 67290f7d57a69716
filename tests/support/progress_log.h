// A progress recorder for the stage driver's tests: every progress call, in order.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/stages/progress.h"

namespace vt::test {

struct ProgressLog {
  std::vector<std::pair<Stage, std::string>> calls;

  ProgressCallback callback() {
    return [this](Stage stage, std::string_view message) { calls.emplace_back(stage, message); };
  }
  // The stage-start messages (lines of the streamed tools left out), in order. The sync stage
  // streams nothing and starts with either of its two messages.
  std::vector<std::pair<Stage, std::string>> starts() const {
    std::vector<std::pair<Stage, std::string>> out;
    for (const auto& call : calls) {
      if (call.first == Stage::sync || call.second == stage_message(call.first)) {
        out.push_back(call);
      }
    }
    return out;
  }
  // The stages of starts().
  std::vector<Stage> stage_starts() const {
    std::vector<Stage> stages;
    for (const auto& [stage, message] : starts()) stages.push_back(stage);
    return stages;
  }
  // The streamed lines reported under `stage`.
  size_t lines_of(Stage stage) const {
    size_t n = 0;
    for (const auto& [s, message] : calls) n += s == stage && message != stage_message(s);
    return n;
  }
};

}  // namespace vt::test
