// Helpers of the stage tests: the progress recorder and the stored project.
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
#include "tests/support/progress_log.h"

namespace vt::test {

// Writes the stored records and slide images, failing the test on an error.
inline void write_project(const std::filesystem::path& project, const Mapping& mapping) {
  const Status written = write_test_project(project, mapping);
  ASSERT_TRUE(written.ok()) << written.error().text();
}

}  // namespace vt::test
