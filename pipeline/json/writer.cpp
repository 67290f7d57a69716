/*
 * Serialises JSON values to text by hand, either pretty with two-space levels or compact with no
 * whitespace. Every public entry point funnels into append_value, which recurses through arrays
 * and objects and calls append_quoted for each string and key. The indent argument only switches
 * newlines on (non-negative) or off (negative), while level sets how deep each line is indented.
 * Key order is the value's own unless the compact ordered writer asks for sorting.
 */
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "pipeline/core/text.h"
#include "pipeline/json/json.h"
#include "platform/platform.h"

namespace vt::json {

namespace {

// Repeated once per nesting level, whatever non-negative indent is passed.
constexpr std::string_view kIndent = "  ";

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes that are not UTF-8 are written as U+FFFD, so that what is written always reads back.
  std::string valid;
  if (!platform::is_valid_utf8(text)) {
    valid = platform::utf8_lossy(text);
    text = valid;
  }
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only control bytes below 0x20, the quote and the backslash break the run; everything else,
    // DEL and multi-byte UTF-8 included, is copied through in one append.
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
    }
    ++i;
    run = i;
  }
  out.append(text.substr(run));
  out += '"';
}

void append_newline(std::string& out, int indent, int level) {
  // A negative indent means compact output, so nothing at all is added.
  if (indent < 0) return;
  out += '\n';
  for (int i = 0; i < level; ++i) out += kIndent;
}

// `sorted`: object members in ascending byte order of their keys, as a generic value (a map)
// holds them, whatever order the value keeps.
template <class Json>
void append_value(std::string& out, const Json& value, int indent, int level, bool sorted) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      out += std::to_string(value.template get<int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(value.template get<uint64_t>());
      return;
    case value_t::number_float:
      // Floats use shortest_double, while both integer kinds print their exact decimal digits.
      out += shortest_double(value.template get<double>());
      return;
    case value_t::string:
      append_quoted(out, value.template get_ref<const std::string&>());
      return;
    // A binary value is written as a flat array of decimal bytes on one line, even in pretty mode,
    // so it reads back as a plain array of numbers.
    case value_t::binary: {
      out += '[';
      bool first = true;
      for (uint8_t byte : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      return;
    }
    case value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_newline(out, indent, level + 1);
        append_value(out, element, indent, level + 1, sorted);
      }
      append_newline(out, indent, level);
      out += ']';
      return;
    }
    case value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      // Shared by both orders, so comma placement and the ": " versus ":" separator stay
      // identical.
      const auto member = [&](const std::string& key, const Json& element) {
        if (!first) out += ',';
        first = false;
        append_newline(out, indent, level + 1);
        append_quoted(out, key);
        out += indent < 0 ? ":" : ": ";
        append_value(out, element, indent, level + 1, sorted);
      };
      if (sorted) {
        // Pointers into the value avoid copying keys or members; they stay valid because the value
        // is const for the whole call.
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
          members.emplace_back(&it.key(), &it.value());
        }
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return *a.first < *b.first; });
        for (const auto& [key, element] : members) member(*key, *element);
      } else {
        for (auto it = value.begin(); it != value.end(); ++it) member(it.key(), it.value());
      }
      append_newline(out, indent, level);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string number_text(double value) {
  return shortest_double(value);
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string to_pretty(const nlohmann::ordered_json& value) {
  std::string out;
  append_value(out, value, 2, 0, false);
  return out;
}

std::string to_pretty(const nlohmann::json& value) {
  std::string out;
  append_value(out, value, 2, 0, false);
  return out;
}

// The generic value already keeps its keys in std::map order, so no sort is requested.
std::string to_compact(const nlohmann::json& value) {
  std::string out;
  append_value(out, value, -1, 0, false);
  return out;
}

// KeyOrder::sorted makes the output independent of insertion order: {"b":1,"a":2} becomes
// {"a":2,"b":1}.
std::string to_compact(const nlohmann::ordered_json& value, KeyOrder order) {
  std::string out;
  append_value(out, value, -1, 0, order == KeyOrder::sorted);
  return out;
}

}  // namespace vt::json
