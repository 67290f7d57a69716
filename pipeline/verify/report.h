// The verification verdict of a finished video.
#pragma once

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

// Compact JSON: {"audio":{"pass":..,"detail":..},"side_presence":..,"side_ssim":..|null,"pass":..}
std::string verify_report_to_json(const VerifyReport& report);

}  // namespace vt
