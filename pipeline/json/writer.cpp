#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "pipeline/json/json.h"
#include "pipeline/json/text_forms.h"
#include "platform/platform.h"

namespace vt::json {

namespace {

constexpr std::string_view kIndent = "  ";

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes that are not UTF-8 are written as U+FFFD, so that what is written always reads back.
  std::string valid;
  if (!is_valid_utf8(text)) {
    valid = platform::utf8_lossy(text);
    text = valid;
  }
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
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

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 32> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::scientific);
  std::string_view sci(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  // sci is "[-]d[.ddd]e±xx": collect the digits and the decimal exponent of the first one.
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - length;    // exponent of the last digit
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out += '.';
    out.append(digits, static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

void append_newline(std::string& out, int indent, int level) {
  if (indent < 0) return;
  out += '\n';
  for (int i = 0; i < level; ++i) out += kIndent;
}

template <class Json>
void append_value(std::string& out, const Json& value, int indent, int level) {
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
      append_number(out, value.template get<double>());
      return;
    case value_t::string:
      append_quoted(out, value.template get_ref<const std::string&>());
      return;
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
        append_value(out, element, indent, level + 1);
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
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_newline(out, indent, level + 1);
        append_quoted(out, it.key());
        out += indent < 0 ? ":" : ": ";
        append_value(out, it.value(), indent, level + 1);
      }
      append_newline(out, indent, level);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string to_pretty(const nlohmann::ordered_json& value) {
  std::string out;
  append_value(out, value, 2, 0);
  return out;
}

std::string to_pretty(const nlohmann::json& value) {
  std::string out;
  append_value(out, value, 2, 0);
  return out;
}

std::string to_compact(const nlohmann::json& value) {
  std::string out;
  append_value(out, value, -1, 0);
  return out;
}

std::string to_compact(const nlohmann::ordered_json& value) {
  std::string out;
  append_value(out, value, -1, 0);
  return out;
}

}  // namespace vt::json
