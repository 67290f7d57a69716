/*
 * Pins the on-disk layout of a project. Each ProjectEntry is checked against its relative path
 * text and against the path joined onto a project folder. Entries under hf are also checked when
 * the composition folder stands somewhere else. The named helpers, such as mapping_json_path,
 * final_video_path and base_video_path, are checked to agree with that same layout.
 */
#include "pipeline/records/project_paths.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(ProjectPaths, WellKnownFiles) {
  const std::filesystem::path project = std::filesystem::path("projects") / "talk-abc";
  EXPECT_EQ(mapping_json_path(project), project / "work" / "mapping.json");
  EXPECT_EQ(palette_json_path(project), project / "work" / "palette.json");
  EXPECT_EQ(final_video_path(project), project / "hf" / "renders" / "final.mp4");
}

TEST(ProjectPaths, TrailingSeparatorIsNotDoubled) {
  // Appending an empty element leaves the path ending in a separator. The expected strings show
  // that joining an entry onto it gives exactly one separator between "p" and "work".
  const std::filesystem::path with_separator = std::filesystem::path("p") / "";
  const std::string separator(1, std::filesystem::path::preferred_separator);
  EXPECT_EQ(mapping_json_path(with_separator).string(),
            "p" + separator + "work" + separator + "mapping.json");
  EXPECT_EQ(final_video_path(with_separator).string(),
            "p" + separator + "hf" + separator + "renders" + separator + "final.mp4");
}

// Every file and folder of a project where earlier versions put it: projects made before stay
// readable, and the front end finds the slide images.
TEST(ProjectPaths, EveryEntryInItsPlace) {
  struct Case {
    ProjectEntry entry;
    const char* relative;  // inside the project, forward slashes
  };
  const Case cases[] = {
      {ProjectEntry::work, "work"},
      {ProjectEntry::transcript_folder, "work/transcript"},
      {ProjectEntry::transcript_json, "work/transcript.json"},
      {ProjectEntry::slides_folder, "work/slides"},
      {ProjectEntry::palette_json, "work/palette.json"},
      {ProjectEntry::mapping_json, "work/mapping.json"},
      {ProjectEntry::composition_folder, "hf"},
      {ProjectEntry::assets_folder, "hf/assets"},
      {ProjectEntry::open_clip, "hf/assets/th_open.mp4"},
      {ProjectEntry::side_clip, "hf/assets/th_side.mp4"},
      {ProjectEntry::out_clip, "hf/assets/th_out.mp4"},
      {ProjectEntry::index_html, "hf/index.html"},
      {ProjectEntry::geometry_json, "hf/geometry.json"},
      {ProjectEntry::renders_folder, "hf/renders"},
      {ProjectEntry::base_video, "hf/renders/base.mp4"},
      {ProjectEntry::final_video, "hf/renders/final.mp4"},
      {ProjectEntry::lock, ".vantorel.lock"},
  };
  // Both arrays must have the same count, so a new entry in kProjectLayout fails this test until a
  // case for it is added above.
  ASSERT_EQ(std::size(cases), std::size(kProjectLayout)) << "an entry without its case here";
  const fs::path project = fs::path("projects") / "talk-abc";
  // The composition folder is placed away from the project. This shows that composition_path joins
  // onto its own argument and not onto the project.
  const fs::path hf = fs::path("elsewhere") / "composition";
  for (const Case& c : cases) {
    const std::string relative = c.relative;
    EXPECT_EQ(project_relative_text(c.entry), relative);
    // make_preferred turns the forward slashes of each case into the platform separator before
    // comparing.
    EXPECT_EQ(project_path(project, c.entry), project / fs::path(relative).make_preferred())
        << relative;
    // The composition's own entries, from wherever its folder is.
    if (relative.starts_with("hf/")) {
      // substr(3) drops the leading "hf/", so "hf/renders/base.mp4" is expected at hf /
      // "renders/base.mp4" and its text as "renders/base.mp4".
      EXPECT_EQ(composition_path(hf, c.entry), hf / fs::path(relative.substr(3)).make_preferred())
          << relative;
      EXPECT_EQ(composition_relative_text(c.entry), relative.substr(3));
    }
  }
  EXPECT_EQ(project_lock_path(project), project / ".vantorel.lock");
  EXPECT_EQ(base_video_path(hf), hf / "renders" / "base.mp4");
}

}  // namespace
}  // namespace vt
