/*
 * Describes how SideBox and Geometry map to JSON records, with every key required, and prints
 * either one as pretty JSON. mark_field reaches each timeline mark through a pointer to a
 * TimelineMarks member. The four marks therefore appear as flat keys of the geometry object,
 * before side_box.
 */
#include "pipeline/composition/geometry.h"

#include <array>

#include "pipeline/json/json.h"
#include "pipeline/json/record.h"

namespace vt {

using json::field;
using json::Presence;

template <>
struct json::RecordInfo<SideBox> {
  static constexpr std::string_view name = "SideBox";
  static constexpr std::array fields = {
      field<&SideBox::x>("x", Presence::required),
      field<&SideBox::y>("y", Presence::required),
      field<&SideBox::w>("w", Presence::required),
      field<&SideBox::h>("h", Presence::required),
      field<&SideBox::objpos_x>("objpos_x", Presence::required),
  };
};

namespace {

// A mark of the timeline as a field of the geometry.
template <double TimelineMarks::*Mark>
constexpr json::Field<Geometry> mark_field(std::string_view key) {
  // The reader and writer go through `out.*Mark` and `in.*Mark`, so one template serves all four
  // marks.
  return {key, Presence::required,
          [](json::Reader& r, Geometry& out) { return json::read_member(r, out.*Mark); },
          [](const Geometry& in) { return json::write_member(in.*Mark); }};
}

}  // namespace

template <>
struct json::RecordInfo<Geometry> {
  static constexpr std::string_view name = "Geometry";
  static constexpr std::array fields = {
      mark_field<&TimelineMarks::intro>("intro"),
      mark_field<&TimelineMarks::side_start>("side_start"),
      mark_field<&TimelineMarks::side_end>("side_end"),
      mark_field<&TimelineMarks::total>("total"),
      field<&Geometry::side_box>("side_box", Presence::required),
  };
};

// Prints the box as a record: the keys x, y, w, h and objpos_x.
std::string serialize_side_box(const SideBox& box) {
  return json::to_pretty(json::record_value(box));
}

std::string serialize_geometry(const Geometry& geometry) {
  return json::to_pretty(json::record_value(geometry));
}

}  // namespace vt
