/*
 * Runs ffmpeg's silencedetect over the sound of a media file and pulls each silence start time out
 * of its log. The strict decimal parser defined here is also used for SSIM scores.
 */
#include "pipeline/verify/silences.h"

#include <regex>
#include <string>

#include "pipeline/core/text.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace vt {

namespace {

// A silence is sound below −32 dB lasting at least 0.35 s.
constexpr const char* kSilenceFilter = "silencedetect=noise=-32dB:d=0.35";
constexpr const char* kSilenceStartPattern = R"(silence_start:\s*([0-9.]+))";

}  // namespace

// Signs, exponents, spaces and every other character are rejected before parse_float_text runs;
// "." alone and "1.2.3" give none.
std::optional<double> parse_plain_decimal(std::string_view text) {
  size_t digits = 0;
  size_t points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  return parse_float_text(text);
}

std::vector<double> parse_silence_starts(std::string_view log) {
  static const std::regex pattern(kSilenceStartPattern);
  std::vector<double> starts;
  for (auto it = std::cregex_iterator(log.data(), log.data() + log.size(), pattern);
       it != std::cregex_iterator(); ++it) {
    const auto& group = (*it)[1];
    // A match whose number fails the strict parse is dropped silently, so the list can be shorter
    // than the number of "silence_start:" lines.
    if (auto value = parse_plain_decimal(std::string_view(group.first, group.length()))) {
      starts.push_back(*value);
    }
  }
  return starts;
}

std::vector<std::string> silencedetect_arguments(const std::filesystem::path& media) {
  // "-vn": only the sound is decoded; the pictures play no part in the silences found.
  return {"-hide_banner", "-i", platform::path_to_text(media), "-vn", "-af", kSilenceFilter, "-f",
          "null",         "-"};
}

Result<std::vector<double>> detect_silences(const std::filesystem::path& ffmpeg,
                                            const std::filesystem::path& media) {
  // The log is taken from the tool's standard error.
  VT_ASSIGN_OR_RETURN(std::string log, run_tool_stderr(ffmpeg, silencedetect_arguments(media)));
  return parse_silence_starts(log);
}

}  // namespace vt
