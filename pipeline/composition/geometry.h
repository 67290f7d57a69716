// Timeline marks and presenter box of a composition.
#pragma once

#include <cstdint>
#include <string>

namespace vt {

struct SideBox {
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;
  double objpos_x = 0;
  bool operator==(const SideBox&) const = default;
};

// Timeline marks of a composition, in seconds.
struct TimelineMarks {
  double intro = 0;
  double side_start = 0;
  double side_end = 0;
  double total = 0;
  bool operator==(const TimelineMarks&) const = default;
};

// The marks with the presenter box; geometry.json holds the marks' fields first, flat.
struct Geometry : TimelineMarks {
  SideBox side_box;
  bool operator==(const Geometry&) const = default;
};

std::string serialize_side_box(const SideBox& box);
std::string serialize_geometry(const Geometry& geometry);

}  // namespace vt
