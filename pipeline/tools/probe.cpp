/*
 * Reads a media file's duration and first video stream's size from ffprobe output. probe_duration
 * and probe_dimensions each run ffprobe through run_tool with flags that print bare values, trim
 * the text and pass it to parse_float or parse_u32. A parse failure becomes an error that quotes
 * the raw output. parse_u32 takes only ASCII digits after an optional plus sign.
 */
#include <limits>

#include "pipeline/core/text.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDurationError = "could not parse duration from ffprobe output: ";
constexpr const char* kDimensionsError = "could not parse dimensions from ffprobe output: ";
constexpr const char* kEmptyFloat = "cannot parse float from empty string";
constexpr const char* kInvalidFloat = "invalid float literal";

bool is_digit(char c) {
  // A plain ASCII range test, so bytes of non-ASCII text are rejected.
  return c >= '0' && c <= '9';
}

}  // namespace

Result<double> parse_float(std::string_view text) {
  // Empty text gets its own message, apart from malformed text.
  if (text.empty()) return Error(kEmptyFloat);
  if (auto value = parse_float_text(text)) return *value;
  return Error(kInvalidFloat);
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // A 64-bit sum lets the check run after each digit: a value at most 4294967295 times 10 plus 9
  // still fits.
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Example: "4294967296" reaches 4294967296 on its last digit, exceeds the limit and gives
    // nullopt; "-1" fails at the sign.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

Result<double> probe_duration(const fs::path& ffprobe, const fs::path& media) {
  // default=nk=1:nw=1 drops the key and section wrapper, leaving only the number, such as
  // 12.345000.
  const std::vector<std::string> args = {"-v",
                                         "error",
                                         "-show_entries",
                                         "format=duration",
                                         "-of",
                                         "default=nk=1:nw=1",
                                         platform::path_to_text(media)};
  VT_ASSIGN_OR_RETURN(std::string out, run_tool(ffprobe, args));
  // The context quotes the untrimmed output over the parser's own message.
  return parse_float(trim_whitespace(out)).with_context([&] {
    return kDurationError + debug_quote(out);
  });
}

Result<std::pair<uint32_t, uint32_t>> probe_dimensions(const fs::path& ffprobe,
                                                       const fs::path& media) {
  // csv=p=0 prints the selected stream as a bare "width,height" line, such as 1920,1080.
  const std::vector<std::string> args = {"-v",  "error",         "-select_streams",
                                         "v:0", "-show_entries", "stream=width,height",
                                         "-of", "csv=p=0",       platform::path_to_text(media)};
  VT_ASSIGN_OR_RETURN(std::string out, run_tool(ffprobe, args));
  const std::string_view text = trim_whitespace(out);
  const size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    std::string_view rest = text.substr(comma + 1);
    const auto width = parse_u32(trim_whitespace(text.substr(0, comma)));
    // Height stops at a second comma, so "1920,1080,x" gives 1920 and 1080; with no second comma
    // the whole rest is used.
    const auto height = parse_u32(trim_whitespace(rest.substr(0, rest.find(','))));
    if (width && height) return std::pair<uint32_t, uint32_t>(*width, *height);
  }
  // No comma, or a side that is not a plain number (empty output too), ends here.
  return Error(kDimensionsError + debug_quote(out));
}

}  // namespace vt
