/*
 * Parses a whole text into a generic JSON value through the shared Reader, and renders any value
 * as the short phrase an error message uses for what it found.
 */
#include <cstdint>

#include "pipeline/core/text.h"
#include "pipeline/json/json.h"
#include "pipeline/json/reader.h"

namespace vt::json {

Result<nlohmann::json> parse(std::string_view text) {
  Reader reader(text);
  nlohmann::json value;
  // Both read_value and finish must succeed; if either fails, the reader's error is returned
  // instead of the partial value.
  if (!reader.read_value(value) || !reader.finish()) return reader.error();
  return value;
}

namespace {

// One template serves both value kinds because they share value_t; floats go through
// float_display, so 2.0 reads "floating point `2.0`".
template <class Json>
std::string describe(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.template get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.template get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_display(value.template get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + debug_quote(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      break;
  }
  // A discarded value, or any type the switch does not return for, is described as "unit value".
  return "unit value";
}

}  // namespace

std::string describe_found(const nlohmann::json& value) {
  return describe(value);
}
std::string describe_found(const nlohmann::ordered_json& value) {
  return describe(value);
}

}  // namespace vt::json
