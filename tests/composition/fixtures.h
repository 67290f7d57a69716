// Records shared by the composition tests.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/records/records.h"

namespace vt::test {

inline Palette sample_palette() {
  return Palette{"light", "#3366cc", "#f4f2ec", "#1b1b1b", "#2a4f9e", "#8a8a8a"};
}

inline SlideEntry slide(uint32_t index, std::optional<double> start,
                        std::optional<std::string> role = std::nullopt) {
  char name[32];
  std::snprintf(name, sizeof name, "slide-%03u.png", index);
  return SlideEntry{index, std::string("work/slides/") + name, std::move(role), start};
}

// intro 4.2, opener to 20 s, outro from 200 s, 230 s recording, content at 10, 70 and 130 s.
inline Mapping lecture_mapping() {
  Mapping m;
  m.intro_seconds = 4.2;
  m.opener_end = 20;
  m.outro_start = 200;
  m.video_duration = 230;
  m.slides = {slide(1, std::nullopt), slide(2, 10), slide(3, 70), slide(4, 130)};
  return m;
}

}  // namespace vt::test
