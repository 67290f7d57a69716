// The verification verdict of a finished video.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vt {

struct VerifyCheck {
  bool pass = false;
  std::string detail;
};

struct VerifyReport {
  VerifyCheck audio;
  VerifyCheck side_presence;
  std::optional<VerifyCheck> side_ssim;  // none when the check did not run
  bool pass = false;
};

// The report as a value for the JSON writer: audio, side_presence, side_ssim (null when the
// check did not run), pass; each check with pass and detail.
nlohmann::ordered_json verify_report_value(const VerifyReport& report);
// Compact JSON: {"audio":{"pass":..,"detail":..},"side_presence":..,"side_ssim":..|null,"pass":..}
std::string verify_report_to_json(const VerifyReport& report);

}  // namespace vt
