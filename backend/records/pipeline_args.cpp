/*
 * Describes PipelineArgs and PipelineResult to the JSON record helpers, which do the reading and
 * writing. The field order in each array follows the struct, which sets the order of the array
 * form read and of the keys written.
 */
#include "backend/records/pipeline_args.h"

#include <array>

#include "pipeline/json/json.h"
#include "pipeline/json/record.h"

namespace vt {

using backend::PipelineArgs;
using backend::PipelineResult;
using json::field;
using json::Presence;

template <>
struct json::RecordInfo<PipelineArgs> {
  static constexpr std::string_view name = "PipelineArgs";
  // The first five fields are required and the last five optional, matching the std::optional
  // members.
  static constexpr std::array fields = {
      field<&PipelineArgs::video>("video", Presence::required),
      field<&PipelineArgs::pdf>("pdf", Presence::required),
      field<&PipelineArgs::project_dir>("project_dir", Presence::required),
      field<&PipelineArgs::language>("language", Presence::required),
      field<&PipelineArgs::whisper_model>("whisper_model", Presence::required),
      field<&PipelineArgs::gateway_url>("gateway_url", Presence::optional),
      field<&PipelineArgs::access_token>("access_token", Presence::optional),
      field<&PipelineArgs::header>("header", Presence::optional),
      field<&PipelineArgs::presenter>("presenter", Presence::optional),
      field<&PipelineArgs::brand>("brand", Presence::optional),
  };
};

template <>
struct json::RecordInfo<PipelineResult> {
  static constexpr std::string_view name = "PipelineResult";
  static constexpr std::array fields = {
      field<&PipelineResult::final_mp4>("final_mp4", Presence::required),
      json::Field<PipelineResult>{
          "verify", Presence::required, nullptr,
          [](const PipelineResult& r) { return verify_report_value(r.verify); }},
      field<&PipelineResult::mapping_json>("mapping_json", Presence::required),
  };
};

namespace backend {

// The error is the reader's message alone; read_arg adds the argument and command to it.
Result<PipelineArgs> read_pipeline_args(const nlohmann::json& value) {
  return json::read_record<PipelineArgs>(value);
}

std::string pipeline_result_to_json(const PipelineResult& result) {
  return json::to_compact(json::record_value(result));
}

}  // namespace backend
}  // namespace vt
