// A project folder for the finishing stages: stored mapping, palette and slide images.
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

inline Palette test_palette() {
  return Palette{"light", "#1f6feb", "#0d1117", "#111111", "#ffffff", "#888888"};
}

// A title slide and three content slides spread over the side section.
inline Mapping test_mapping(double duration, double intro = 3, double opener_end = 8) {
  Mapping mapping;
  mapping.intro_seconds = intro;
  mapping.opener_end = opener_end;
  mapping.outro_start = std::floor(duration) - 8;
  mapping.video_duration = duration;
  const double span = mapping.outro_start - opener_end;
  mapping.slides = {
      SlideEntry{1, "work/slides/slide-01.png", "title", std::nullopt},
      SlideEntry{2, "work/slides/slide-02.png", std::nullopt, opener_end},
      SlideEntry{3, "work/slides/slide-03.png", std::nullopt, opener_end + span / 3},
      SlideEntry{4, "work/slides/slide-04.png", std::nullopt, opener_end + 2 * span / 3},
  };
  mapping.text.header = "PHY 101 Stored header";
  mapping.text.presenter = "Dr Stored";
  return mapping;
}

// Writes work/mapping.json, work/palette.json and four slide images into the project.
inline void write_project(const std::filesystem::path& project, const Mapping& mapping) {
  const std::filesystem::path slides = project / "work" / "slides";
  ASSERT_TRUE(create_dir_all(slides).ok());
  const char* colours[] = {"0x203050", "0xf4f1e8", "0xe8f1f4", "0xf1e8f4"};
  for (int i = 0; i < 4; ++i) {
    const Status made =
        make_slide_png(slides / ("slide-0" + std::to_string(i + 1) + ".png"), colours[i], 320, 180);
    ASSERT_TRUE(made.ok()) << made.error().text();
  }
  ASSERT_TRUE(write_file(mapping_json_path(project), mapping_to_json(mapping)).ok());
  ASSERT_TRUE(write_file(palette_json_path(project), palette_to_json(test_palette())).ok());
}

}  // namespace vt::test
