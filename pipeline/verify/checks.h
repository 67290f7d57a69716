// The arithmetic of the three verification checks, free of any program run.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/composition/geometry.h"
#include "pipeline/verify/report.h"

namespace vt {

// ---- Audio: silences of the recording paired with those of the final video -----------------

inline constexpr double kSilenceMargin = 20.0;     // seconds kept clear at both ends
inline constexpr double kMatchWindow = 1.0;        // |final − predicted| must be below this
inline constexpr size_t kMinMatches = 4;           // fewer give an inconclusive pass
inline constexpr double kMaxOffsetSpread = 0.2;    // seconds
inline constexpr double kMaxMeanDeviation = 0.35;  // seconds from the intro

// Offsets (final − source) of every usable source silence that found a partner.
std::vector<double> matched_offsets(const std::vector<double>& source_starts,
                                    const std::vector<double>& final_starts, double duration,
                                    double intro);

VerifyCheck audio_check(const std::vector<double>& offsets, double intro);

// ---- Presence: the presenter box shows a picture -------------------------------------------

inline constexpr double kMinGreyStd = 12.0;
inline constexpr double kProbeInset = 3.0;  // seconds after side_start / before side_end

std::array<double, 3> presence_probe_times(const Geometry& geometry);

// "crop=w:h:x:y" of the whole side box.
std::string side_box_crop(const SideBox& box);

// 8-bit grey level of an 8-bit RGB pixel (Rec. 709 weights, single precision).
uint8_t grey_level(uint8_t r, uint8_t g, uint8_t b);

// Population standard deviation of grey levels; 0 for none.
double grey_std(const std::vector<uint8_t>& grey);

VerifyCheck presence_check(const std::array<double, 3>& stds);

// ---- SSIM: the side clip lines up with the recording ----------------------------------------

inline constexpr double kSsimLead = 20.0;  // seconds before side_end
inline constexpr double kMinSsimPeak = 0.9;
inline constexpr double kMaxPeakDistance = 0.5;
inline constexpr double kInfiniteSsimScore = 999.0;
inline constexpr const char* kSsimFrames = "15";

struct SsimMoment {
  double predicted = 0;  // time in the recording
  double clip_time = 0;  // the same moment inside the side clip
};

SsimMoment ssim_moment(const Geometry& geometry);

// Candidate recording times: predicted − 1, predicted, predicted + 1.
std::array<double, 3> ssim_candidates(double predicted);

// The score of the first "All:" of an ssim log: 999 for inf, 0 when missing or not a number.
double parse_ssim_score(std::string_view log);

// Picks the best of the candidates' scores (first one wins ties) and judges it.
VerifyCheck ssim_check(const std::array<double, 3>& candidates, const std::array<double, 3>& scores,
                       double predicted);

// ---- Formatting ------------------------------------------------------------------------

// Exactly `decimals` digits after the point.
std::string fixed_decimals(double value, int decimals);

// "[45.3, 0.0, 38.9]": each value to the nearest tenth (halves away from zero).
std::string tenths_list(const std::array<double, 3>& values);

}  // namespace vt
