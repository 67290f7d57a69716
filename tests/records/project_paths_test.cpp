#include "pipeline/records/project_paths.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(ProjectPaths, WellKnownFiles) {
  const std::filesystem::path project = std::filesystem::path("projects") / "talk-abc";
  EXPECT_EQ(mapping_json_path(project), project / "work" / "mapping.json");
  EXPECT_EQ(palette_json_path(project), project / "work" / "palette.json");
  EXPECT_EQ(final_video_path(project), project / "hf" / "renders" / "final.mp4");
}

TEST(ProjectPaths, TrailingSeparatorIsNotDoubled) {
  const std::filesystem::path with_separator = std::filesystem::path("p") / "";
  const std::string separator(1, std::filesystem::path::preferred_separator);
  EXPECT_EQ(mapping_json_path(with_separator).string(),
            "p" + separator + "work" + separator + "mapping.json");
  EXPECT_EQ(final_video_path(with_separator).string(),
            "p" + separator + "hf" + separator + "renders" + separator + "final.mp4");
}

}  // namespace
}  // namespace vt
