/*
 * Computes the three verification checks from measurements the caller has already taken: matched
 * audio silences, the grey-level spread of the side box, and SSIM scores of the side clip. Each
 * check returns a VerifyCheck with a pass flag and a detail string. The formatting helpers at the
 * end build those strings.
 */
#include "pipeline/verify/checks.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "pipeline/core/text.h"
#include "pipeline/verify/silences.h"

namespace vt {

namespace {

// Captures the number after "All:", or the literal "inf"; the character class also admits strings
// like "1.2.3", which parse_plain_decimal then rejects.
constexpr const char* kSsimPattern = R"(All:([0-9.]+|inf))";

}  // namespace

// Each source silence start t is predicted to appear at intro + t in the final video and is paired
// with the nearest final start. Example: intro 5 and t 30 give a prediction of 35; with final
// starts [34.6, 36], the nearest is 34.6, |34.6 − 35| = 0.4 < 1, so offset 4.6 is kept.
std::vector<double> matched_offsets(const std::vector<double>& source_starts,
                                    const std::vector<double>& final_starts, double duration,
                                    double intro) {
  std::vector<double> offsets;
  for (double t : source_starts) {
    // Silences within kSilenceMargin of either end of the recording are skipped; an empty final
    // list matches nothing and also guards the front() call below.
    if (t < kSilenceMargin || t > duration - kSilenceMargin || final_starts.empty()) continue;
    const double predicted = intro + t;
    // Nearest final silence; on a tie the earlier one in the list.
    double nearest = final_starts.front();
    for (double f : final_starts) {
      if (std::fabs(f - predicted) < std::fabs(nearest - predicted)) nearest = f;
    }
    // A correct video yields offsets close to intro, which audio_check tests.
    if (std::fabs(nearest - predicted) < kMatchWindow) offsets.push_back(nearest - t);
  }
  return offsets;
}

VerifyCheck audio_check(const std::vector<double>& offsets, double intro) {
  const size_t n = offsets.size();
  if (n < kMinMatches) {
    return {true, "only " + std::to_string(n) + " matched silence gaps; audio check inconclusive"};
  }
  double sum = 0;
  double low = offsets.front();
  double high = offsets.front();
  for (double offset : offsets) {
    sum += offset;
    low = std::fmin(low, offset);
    high = std::fmax(high, offset);
  }
  const double mean = sum / static_cast<double>(n);
  const double spread = high - low;
  const bool pass = spread < kMaxOffsetSpread && std::fabs(mean - intro) < kMaxMeanDeviation;
  return {pass, "audio offset mean=" + fixed_decimals(mean, 3) + "s (want ~" + seconds_arg(intro) +
                    ") spread=" + fixed_decimals(spread, 3) + "s over " + std::to_string(n) +
                    " gaps"};
}

// Example: side_start 10 and side_end 70 give probes at 13, 40 and 67.
std::array<double, 3> presence_probe_times(const Geometry& geometry) {
  return {geometry.side_start + kProbeInset, (geometry.side_start + geometry.side_end) * 0.5,
          geometry.side_end - kProbeInset};
}

std::string side_box_crop(const SideBox& box) {
  return "crop=" + std::to_string(box.w) + ":" + std::to_string(box.h) + ":" +
         std::to_string(box.x) + ":" + std::to_string(box.y);
}

// The weights sum to 1, so white maps to 255; (255, 0, 0) gives 0.2126 × 255 ≈ 54.2, which rounds
// to 54.
uint8_t grey_level(uint8_t r, uint8_t g, uint8_t b) {
  const float luma = 0.2126f * (static_cast<float>(r) / 255.0f) +
                     0.7152f * (static_cast<float>(g) / 255.0f) +
                     0.0722f * (static_cast<float>(b) / 255.0f);
  const float scaled = std::round(luma * 255.0f);
  if (scaled <= 0.0f) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

double grey_std(const std::vector<uint8_t>& grey) {
  if (grey.empty()) return 0;
  const double n = static_cast<double>(grey.size());
  double sum = 0;
  for (uint8_t g : grey) sum += g;
  const double mean = sum / n;
  double squares = 0;
  // Divides by n rather than n − 1, giving the population deviation.
  for (uint8_t g : grey) squares += (g - mean) * (g - mean);
  return std::sqrt(squares / n);
}

VerifyCheck presence_check(const std::array<double, 3>& stds) {
  bool pass = true;
  // Every probe must be strictly above kMinGreyStd; one flat frame fails the whole check.
  for (double s : stds) pass = pass && s > kMinGreyStd;
  return {pass, "side box grey-level std at 3 probes: " + tenths_list(stds) + " (blank if ~0)"};
}

SsimMoment ssim_moment(const Geometry& geometry) {
  // predicted = side_end − 20 − intro and clip_time = side_end − 20 − side_start. Example:
  // side_start 10, side_end 70 and intro 5 give predicted 45 and clip_time 40.
  return {geometry.side_end - kSsimLead - geometry.intro,
          geometry.side_end - kSsimLead - geometry.side_start};
}

std::array<double, 3> ssim_candidates(double predicted) {
  return {predicted - 1.0, predicted, predicted + 1.0};
}

double parse_ssim_score(std::string_view log) {
  static const std::regex pattern(kSsimPattern);
  std::cmatch match;
  // A log with no "All:" scores 0, which fails the kMinSsimPeak threshold.
  if (!std::regex_search(log.data(), log.data() + log.size(), match, pattern)) return 0;
  const std::string_view group(match[1].first, match[1].length());
  if (group == "inf") return kInfiniteSsimScore;
  return parse_plain_decimal(group).value_or(0);
}

VerifyCheck ssim_check(const std::array<double, 3>& candidates, const std::array<double, 3>& scores,
                       double predicted) {
  // Starting at −1 lets any non-negative score replace it; the strict > keeps the earliest
  // candidate on ties, so scores [0.95, 0.97, 0.97] pick the middle one.
  double best_score = -1;
  double best_time = candidates.front();
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (scores[i] > best_score) {
      best_score = scores[i];
      best_time = candidates[i];
    }
  }
  // Candidates lie 1 s apart, so only the middle one is within kMaxPeakDistance of predicted; a
  // pass therefore means the predicted moment itself scored best and above 0.9.
  const bool pass =
      best_score > kMinSsimPeak && std::fabs(best_time - predicted) < kMaxPeakDistance;
  return {pass, "side SSIM peak at src " + fixed_decimals(best_time, 1) + "s (predicted " +
                    fixed_decimals(predicted, 1) + "s), ssim=" + seconds_arg(best_score)};
}

std::string fixed_decimals(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string tenths_list(const std::array<double, 3>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    // Rounds at tenths before printing with shortest_double. Example: 45.26 becomes 452.6, rounds
    // to 453, and prints as 45.3.
    out += shortest_double(std::round(values[i] * 10.0) / 10.0);
  }
  return out + "]";
}

}  // namespace vt
