/*
 * Registers VerifyCheck and VerifyReport with the json record machinery, one entry per field, so
 * that verify_report_value and verify_report_to_json can serialise a report.
 */
#include "pipeline/verify/report.h"

#include <array>

#include "pipeline/json/json.h"
#include "pipeline/json/record.h"

namespace vt {

using json::field;
using json::Presence;

template <>
struct json::RecordInfo<VerifyCheck> {
  static constexpr std::string_view name = "VerifyCheck";
  static constexpr std::array fields = {
      field<&VerifyCheck::pass>("pass", Presence::required),
      field<&VerifyCheck::detail>("detail", Presence::required),
  };
};

template <>
struct json::RecordInfo<VerifyReport> {
  static constexpr std::string_view name = "VerifyReport";
  // Entries are listed in the order the keys appear in the output; side_ssim is the only optional
  // one, and the header states it is written as null when absent.
  static constexpr std::array fields = {
      field<&VerifyReport::audio>("audio", Presence::required),
      field<&VerifyReport::side_presence>("side_presence", Presence::required),
      field<&VerifyReport::side_ssim>("side_ssim", Presence::optional),
      field<&VerifyReport::pass>("pass", Presence::required),
  };
};

nlohmann::ordered_json verify_report_value(const VerifyReport& report) {
  return json::record_value(report);
}

std::string verify_report_to_json(const VerifyReport& report) {
  // The same value as verify_report_value, rendered compactly.
  return json::to_compact(verify_report_value(report));
}

}  // namespace vt
