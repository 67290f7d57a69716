#include <charconv>
#include <cmath>
#include <limits>

#include "pipeline/core/text.h"
#include "pipeline/tools/tools.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDurationError = "could not parse duration from ffprobe output: ";
constexpr const char* kDimensionsError = "could not parse dimensions from ffprobe output: ";
constexpr const char* kEmptyFloat = "cannot parse float from empty string";
constexpr const char* kInvalidFloat = "invalid float literal";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Result<double> parse_float(std::string_view text) {
  if (text.empty()) return Error(kEmptyFloat);
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (platform::ascii_iequals(body, "inf") || platform::ascii_iequals(body, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (platform::ascii_iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [ "." digits ] [ ("e" | "E") [sign] digits ], with a digit before or after the point.
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  long leading_position = 0;  // decimal position of the first non-zero digit, for out-of-range
  bool seen_nonzero = false;
  while (i < body.size() && is_digit(body[i])) {
    if (body[i] != '0' && !seen_nonzero) seen_nonzero = true;
    if (seen_nonzero) ++leading_position;
    ++i;
    ++int_digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) {
      if (!seen_nonzero) {
        if (body[i] != '0')
          seen_nonzero = true;
        else
          --leading_position;
      }
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return Error(kInvalidFloat);
  long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      ++i;
    }
    const size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == exp_start) return Error(kInvalidFloat);
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return Error(kInvalidFloat);
  if (!seen_nonzero) return sign * 0.0;

  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large overflows to infinity, too small underflows to zero.
    value = leading_position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return Error(kInvalidFloat);
  }
  return sign * value;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

Result<double> probe_duration(const fs::path& ffprobe, const fs::path& media) {
  const std::vector<std::string> args = {"-v",
                                         "error",
                                         "-show_entries",
                                         "format=duration",
                                         "-of",
                                         "default=nk=1:nw=1",
                                         platform::path_to_text(media)};
  VT_ASSIGN_OR_RETURN(std::string out, run_tool(ffprobe, args));
  return parse_float(trim_whitespace(out)).with_context([&] {
    return kDurationError + debug_quote(out);
  });
}

Result<std::pair<uint32_t, uint32_t>> probe_dimensions(const fs::path& ffprobe,
                                                       const fs::path& media) {
  const std::vector<std::string> args = {"-v",  "error",         "-select_streams",
                                         "v:0", "-show_entries", "stream=width,height",
                                         "-of", "csv=p=0",       platform::path_to_text(media)};
  VT_ASSIGN_OR_RETURN(std::string out, run_tool(ffprobe, args));
  const std::string_view text = trim_whitespace(out);
  const size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    std::string_view rest = text.substr(comma + 1);
    const auto width = parse_u32(trim_whitespace(text.substr(0, comma)));
    const auto height = parse_u32(trim_whitespace(rest.substr(0, rest.find(','))));
    if (width && height) return std::pair<uint32_t, uint32_t>(*width, *height);
  }
  return Error(kDimensionsError + debug_quote(out));
}

}  // namespace vt
