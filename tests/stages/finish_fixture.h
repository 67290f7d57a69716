// Helpers of the stage tests: a progress recorder and the stored project.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/core/fs.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/records/records.h"
#include "pipeline/stages/progress.h"
#include "tests/render/fixtures/lecture.h"
#include "tests/render/fixtures/project.h"

namespace vt::test {

// Every progress call, in order.
struct ProgressLog {
  std::vector<std::pair<Stage, std::string>> calls;
  ProgressCallback callback() {
    return [this](Stage stage, std::string_view message) { calls.emplace_back(stage, message); };
  }
  std::vector<Stage> stage_starts() const {
    std::vector<Stage> stages;
    for (const auto& [stage, message] : calls) {
      if (message == stage_message(stage)) stages.push_back(stage);
    }
    return stages;
  }
  size_t lines_of(Stage stage) const {
    size_t n = 0;
    for (const auto& [s, message] : calls) n += s == stage && message != stage_message(s);
    return n;
  }
};

// Writes the stored records and slide images, failing the test on an error.
inline void write_project(const std::filesystem::path& project, const Mapping& mapping) {
  const Status written = write_test_project(project, mapping);
  ASSERT_TRUE(written.ok()) << written.error().text();
}

}  // namespace vt::test
