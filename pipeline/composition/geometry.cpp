#include "pipeline/composition/geometry.h"

#include <cmath>
#include <string_view>

#include "pipeline/core/text.h"

namespace vt {
namespace {

std::string json_double(double value) {
  if (!std::isfinite(value)) return "null";
  return shortest_double(value);
}

void append_field(std::string& out, std::string_view indent, std::string_view key,
                  std::string_view value, bool last) {
  out += indent;
  out += '"';
  out += key;
  out += "\": ";
  out += value;
  out += last ? "\n" : ",\n";
}

// The side box as an object whose members stand at `indent` and whose closing brace stands at
// `outer`.
std::string side_box_object(const SideBox& box, std::string_view outer, std::string_view indent) {
  std::string out = "{\n";
  append_field(out, indent, "x", std::to_string(box.x), false);
  append_field(out, indent, "y", std::to_string(box.y), false);
  append_field(out, indent, "w", std::to_string(box.w), false);
  append_field(out, indent, "h", std::to_string(box.h), false);
  append_field(out, indent, "objpos_x", json_double(box.objpos_x), true);
  out += outer;
  out += '}';
  return out;
}

}  // namespace

std::string serialize_side_box(const SideBox& box) {
  return side_box_object(box, "", "  ");
}

std::string serialize_geometry(const Geometry& geometry) {
  std::string out = "{\n";
  append_field(out, "  ", "intro", json_double(geometry.intro), false);
  append_field(out, "  ", "side_start", json_double(geometry.side_start), false);
  append_field(out, "  ", "side_end", json_double(geometry.side_end), false);
  append_field(out, "  ", "total", json_double(geometry.total), false);
  append_field(out, "  ", "side_box", side_box_object(geometry.side_box, "  ", "    "), true);
  out += '}';
  return out;
}

}  // namespace vt
