#include "pipeline/verify/report.h"

#include <nlohmann/json.hpp>

namespace vt {

namespace {

nlohmann::ordered_json check_json(const VerifyCheck& check) {
  nlohmann::ordered_json out;
  out["pass"] = check.pass;
  out["detail"] = check.detail;
  return out;
}

}  // namespace

std::string verify_report_to_json(const VerifyReport& report) {
  nlohmann::ordered_json out;
  out["audio"] = check_json(report.audio);
  out["side_presence"] = check_json(report.side_presence);
  out["side_ssim"] = report.side_ssim ? check_json(*report.side_ssim) : nullptr;
  out["pass"] = report.pass;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vt
