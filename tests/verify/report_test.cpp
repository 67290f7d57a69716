/*
 * Checks the report's JSON text: compact, keys in the order audio, side_presence, side_ssim, pass,
 * with an absent SSIM check written as null.
 */
#include "pipeline/verify/report.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(VerifyReportJson, CompactInFieldOrder) {
  VerifyReport report;
  report.audio = {true, "only 2 matched silence gaps; audio check inconclusive"};
  report.side_presence = {false,
                          "side box grey-level std at 3 probes: [0.0, 0.0, 0.0] (blank if ~0)"};
  report.pass = false;
  EXPECT_EQ(
      verify_report_to_json(report),
      R"j({"audio":{"pass":true,"detail":"only 2 matched silence gaps; audio check inconclusive"},)j"
      R"j("side_presence":{"pass":false,"detail":"side box grey-level std at 3 probes: [0.0, 0.0, 0.0] (blank if ~0)"},)j"
      R"j("side_ssim":null,"pass":false})j");

  // The quote and newline in the detail must come out escaped, while the non-ASCII character
  // passes through unescaped.
  report.side_ssim = VerifyCheck{true, "say \"hi\"\n\u00e9"};
  EXPECT_EQ(
      verify_report_to_json(report),
      R"j({"audio":{"pass":true,"detail":"only 2 matched silence gaps; audio check inconclusive"},)j"
      R"j("side_presence":{"pass":false,"detail":"side box grey-level std at 3 probes: [0.0, 0.0, 0.0] (blank if ~0)"},)j"
      "\"side_ssim\":{\"pass\":true,\"detail\":\"say \\\"hi\\\"\\n\u00e9\"},\"pass\":false}");
}

}  // namespace
}  // namespace vt
