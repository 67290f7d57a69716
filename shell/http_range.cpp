/*
 * Reads one HTTP byte range against a file size and writes the matching Content-Range value.
 * choose_range falls back to the whole file whenever the header is absent or is not one
 * well-formed range. content_range formats the bounds of the answer it produced.
 */
#include "shell/http_range.h"

#include <charconv>

namespace vt::shell {
namespace {

constexpr std::string_view kUnit = "bytes=";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be digits; "12a", a sign or a value beyond 64 bits is refused.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAnswer choose_range(std::optional<std::string_view> header, std::uint64_t size) {
  RangeAnswer whole;
  if (!header) return whole;
  std::string_view spec = trim(*header);
  // The unit must match exactly, in lower case, after the spaces are trimmed.
  if (spec.substr(0, kUnit.size()) != kUnit) return whole;
  spec = trim(spec.substr(kUnit.size()));
  // A list of several ranges is not supported and gets the whole file.
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trim(spec.substr(0, dash));
  std::string_view b = trim(spec.substr(dash + 1));

  RangeAnswer unsatisfiable{RangeKind::unsatisfiable, 0, 0};
  if (a.empty()) {  // suffix: the last n bytes
    auto n = number(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return unsatisfiable;
    // A suffix longer than the file is clamped. For size 100, "bytes=-10" gives 90-99 and
    // "bytes=-500" gives 0-99.
    std::uint64_t count = *n < size ? *n : size;
    return {RangeKind::partial, size - count, size - 1};
  }
  auto first = number(a);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    // A last byte before the first makes the header malformed, so the whole file is sent instead
    // of an error.
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return unsatisfiable;
  // An open or oversized end stops at the last byte. For size 100, "bytes=50-" and "bytes=50-200"
  // both give 50-99, while "bytes=100-" is unsatisfiable.
  std::uint64_t end = (!last || *last >= size) ? size - 1 : *last;
  return {RangeKind::partial, *first, end};
}

std::string content_range(const RangeAnswer& answer, std::uint64_t size) {
  if (answer.kind == RangeKind::unsatisfiable) return "bytes */" + std::to_string(size);
  return "bytes " + std::to_string(answer.first) + "-" + std::to_string(answer.last) + "/" +
         std::to_string(size);
}

}  // namespace vt::shell
