// The argument and the answer of the two video commands.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pipeline/core/error.h"
#include "pipeline/verify/report.h"

namespace vt::backend {

// Ten fields in this order (the order of the array form).
struct PipelineArgs {
  std::string video;
  std::string pdf;
  std::string project_dir;
  std::string language;
  std::string whisper_model;
  std::optional<std::string> gateway_url;
  std::optional<std::string> access_token;
  std::optional<std::string> header;
  std::optional<std::string> presenter;
  std::optional<std::string> brand;
  bool operator==(const PipelineArgs&) const = default;
};

// Reads an object (unknown keys skipped) or an array of the ten values in field order. The
// error is the reader's message alone: "invalid type: ..., expected ...", "invalid length ...",
// "missing field `...`" or "duplicate field `...`".
Result<PipelineArgs> read_pipeline_args(const nlohmann::json& value);

struct PipelineResult {
  std::string final_mp4;
  VerifyReport verify;
  std::string mapping_json;
};

// Compact JSON with the keys final_mp4, verify, mapping_json in this order.
std::string pipeline_result_to_json(const PipelineResult& result);

}  // namespace vt::backend
