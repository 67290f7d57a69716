// JSON values, our own reader (messages and positions in the serde_json form) and the writers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt::json {

// Reads a whole text into a generic value. Objects keep their keys sorted; integers stay
// integers and "1.0" stays a floating-point number. On failure the error's text is the reader's
// message followed by " at line L column C" (column in bytes, may be 0).
Result<nlohmann::json> parse(std::string_view text);

// The reader's short description of a value in "invalid type" messages: null,
// boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_found(const nlohmann::json& value);
std::string describe_found(const nlohmann::ordered_json& value);

// Shortest decimal that reads back as the same double, integral values with ".0" (12.0);
// "null" for a NaN or an infinity.
std::string number_text(double value);

// A JSON string literal: quote, backslash and control characters escaped, other bytes as given.
std::string quote(std::string_view text);

// Two-space indent, "key": value, empty containers as [] and {}, no trailing newline.
std::string to_pretty(const nlohmann::ordered_json& value);
std::string to_pretty(const nlohmann::json& value);
// No whitespace between tokens, no trailing newline. KeyOrder::sorted writes an ordered value's
// object members as a generic value holds them: in ascending byte order of their keys.
enum class KeyOrder { as_given, sorted };
std::string to_compact(const nlohmann::json& value);
std::string to_compact(const nlohmann::ordered_json& value, KeyOrder order = KeyOrder::as_given);

}  // namespace vt::json
