/*
 * Formats and parses text for messages and command lines: quoting with escapes, trimming and
 * splitting at Unicode white space, and converting doubles to and from decimal text. Character
 * work decodes UTF-8 through platform::next_code_point, and escaping finds code points in a sorted
 * range table by binary search. Double output starts from std::to_chars, whose shortest round-trip
 * digits shortest_digits splits into digits and a decimal exponent for shortest_double to lay out.
 * parse_float_text checks the grammar, then hands the unsigned body to decimal_to_double, which
 * settles out-of-range input as an infinity or a zero.
 */
#include "pipeline/core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/ascii.h"
#include "platform/platform.h"

namespace vt {
namespace {

// An inclusive span of code points; the table lists its spans sorted by first.
struct Range {
  char32_t first;
  char32_t last;
};

// Characters written as \u{hex} inside a quoted text: those that are not printable (controls,
// format and separator characters, blanks other than the space, private use, unassigned) and
// the grapheme extenders (combining marks), sorted.
constexpr Range kEscaped[] = {
#include "pipeline/core/unicode_escapes.inc"
};

bool is_escaped(char32_t c) {
  const Range* end = std::end(kEscaped);
  // upper_bound finds the first span starting after c, so only the span before it can hold c. With
  // spans {1,3} and {8,9}, c = 2 lands on {8,9}, steps back to {1,3} and 2 <= 3 matches; c = 5
  // steps back to the same span but fails.
  const Range* it = std::upper_bound(std::begin(kEscaped), end, c,
                                     [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kEscaped) && c <= (it - 1)->last;
}

void append_hex_escape(std::string& out, char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  out += buffer;
}

// Shortest round-trip digits and decimal exponent of a finite, non-zero magnitude:
// value = 0.d1d2...dn × 10^point.
void shortest_digits(double magnitude, std::string& digits, int& point) {
  char buffer[64];
  // Scientific form without a precision gives the shortest digits that read back to the same
  // double, such as "1.2345e+02" for 123.45.
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  digits.clear();
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars for integers takes a leading minus but not a plus, so the plus is removed first.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // Scientific form has one digit before the point, so 1.2345e+02 is 0.12345 × 10^3 and point is
  // 3.
  point = exponent + 1;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    // Decodes one whole character at a time, so a multi-byte space such as U+3000 is skipped as a
    // unit.
    if (!is_unicode_whitespace(platform::next_code_point(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    // Every byte that is no continuation byte starts a character, so the last one starts at the
    // nearest such byte; when its sequence stops short of `end`, the text ends in a stray byte.
    size_t start = end - 1;
    // Steps back over at most three continuation bytes, the most a four-byte sequence holds, and
    // never before begin. For trailing bytes E3 80 80 (U+3000), start lands on E3, the sequence
    // decodes exactly up to end, and all three bytes are trimmed.
    while (start > begin && end - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t next = start;
    if (!is_unicode_whitespace(platform::next_code_point(text, next)) || next != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string_view> first_token(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_unicode_whitespace(platform::next_code_point(text, next))) break;
    begin = next;
  }
  // Empty or all white space: no token.
  if (begin == text.size()) return std::nullopt;
  size_t end = begin;
  while (end < text.size()) {
    size_t next = end;
    if (is_unicode_whitespace(platform::next_code_point(text, next))) break;
    end = next;
  }
  return text.substr(begin, end - begin);
}

std::string debug_quote(std::string_view text) {
  const std::string valid = platform::utf8_lossy(text);
  std::string out = "\"";
  size_t i = 0;
  while (i < valid.size()) {
    const size_t start = i;
    const char32_t c = platform::next_code_point(valid, i);
    switch (c) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      default:
        if (is_escaped(c)) {
          append_hex_escape(out, c);
        } else {
          // A character left as it is copies its original bytes, from start to i.
          out.append(valid, start, i - start);
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quote(items[i]);
  }
  out += ']';
  return out;
}

std::string seconds_arg(double seconds) {
  if (std::isnan(seconds)) return "NaN";
  if (std::isinf(seconds)) return seconds < 0 ? "-inf" : "inf";
  char buffer[400];  // the longest fixed form of a double has 309 integral digits
  // Fixed form without a precision gives the shortest round-trip digits with no exponent: 12.0
  // gives "12", 1e300 gives a 1 and 300 zeros.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  return std::string(buffer, static_cast<size_t>(end - buffer));
}

std::string float_display(double value) {
  std::string out = seconds_arg(value);
  // A whole value has no point after seconds_arg, so 12.0 becomes "12.0"; "NaN" and "inf" are left
  // as they are.
  if (std::isfinite(value) && out.find('.') == std::string::npos) out += ".0";
  return out;
}

double decimal_to_double(std::string_view text) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc()) return value;
  // Out of range: an overflow when the first significant digit stands before the decimal point
  // after applying the exponent, else an underflow to zero.
  const bool negative = !text.empty() && text.front() == '-';
  size_t exponent_at = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, exponent_at);
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = text.substr(exponent_at + 1);
    bool minus = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    // Exponent digits are capped at 2^40 so that a very long exponent cannot overflow long long.
    for (char d : digits) exponent = std::min<long long>(exponent * 10 + (d - '0'), 1LL << 40);
    if (minus) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first_significant = mantissa.find_first_of("123456789");
  if (first_significant == std::string_view::npos) first_significant = point;
  // 10^(magnitude - 1) <= |value| < 10^magnitude
  long long magnitude = exponent + static_cast<long long>(point) -
                        static_cast<long long>(first_significant) +
                        (first_significant > point ? 1 : 0);
  // "1.5e400" gives point 1, first significant 0 and exponent 400, so magnitude 401 and an
  // infinity; "0.001e-400" gives -400 + 1 - 4 + 1 = -402, so a zero.
  if (magnitude > 0) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // An underflow keeps its sign as a signed zero.
  return negative ? -0.0 : 0.0;
}

std::string shortest_double(double value) {
  // JSON has no NaN or infinity, so both become null.
  if (!std::isfinite(value)) return "null";
  // signbit, unlike a comparison with zero, also sees the sign of -0.0, which is written "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return out + "0.0";
  std::string digits;
  int point = 0;
  shortest_digits(magnitude, digits, point);
  const int n = static_cast<int>(digits.size());
  // Up to 16 integral digits are written positionally: 123.45 (digits 12345, point 3) gives
  // "123.45", and 1e15 (digits 1, point 16) is padded with zeros to "1000000000000000.0".
  if (point > 0 && point <= 16) {
    if (n <= point) {
      out += digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(point)) + "." +
             digits.substr(static_cast<size_t>(point));
    }
  } else if (point > -5 && point <= 0) {
    // Magnitudes from 1e-5 up to below 1 get leading zeros: 0.00012 (digits 12, point -3) gives
    // "0.00012".
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    // point counts from before the first digit, so the exponent is point - 1: 1.5e300 (digits 15,
    // point 301) gives "1.5e300".
    out += "e" + std::to_string(point - 1);
  }
  return out;
}

std::optional<double> parse_float_text(std::string_view text) {
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const double sign = negative ? -1.0 : 1.0;
  // Named values are matched whole, in any letter case, after the sign is removed.
  if (platform::ascii_iequals(body, "inf") || platform::ascii_iequals(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (platform::ascii_iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  size_t pos = 0;
  // Counts consecutive ASCII digits from pos and moves pos past them.
  auto digits = [&] {
    const size_t from = pos;
    while (pos < body.size() && body[pos] >= '0' && body[pos] <= '9') ++pos;
    return pos - from;
  };
  size_t mantissa_digits = digits();
  if (pos < body.size() && body[pos] == '.') {
    ++pos;
    mantissa_digits += digits();
  }
  // A point with no digit on either side, as in "." or ".e5", is no number; "5." and ".5" are.
  if (mantissa_digits == 0) return std::nullopt;
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) ++pos;
    // An exponent marker needs at least one digit, so "1e" and "1e+" fail.
    if (digits() == 0) return std::nullopt;
  }
  if (pos != body.size()) return std::nullopt;
  // body has no sign, so decimal_to_double always sees a non-negative number and the sign is
  // applied here.
  return sign * decimal_to_double(body);
}

}  // namespace vt
