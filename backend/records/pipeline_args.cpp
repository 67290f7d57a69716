#include "backend/records/pipeline_args.h"

#include <array>
#include <string_view>

#include "pipeline/json/json.h"

namespace vt::backend {

namespace {

constexpr const char* kExpectString = "a string";
constexpr const char* kExpectRecord = "struct PipelineArgs";
constexpr const char* kExpectTenElements = "struct PipelineArgs with 10 elements";
constexpr const char* kExpectFewer = "fewer elements in array";
constexpr size_t kFieldCount = 10;
constexpr size_t kRequiredCount = 5;

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "video",       "pdf",          "project_dir", "language",  "whisper_model",
    "gateway_url", "access_token", "header",      "presenter", "brand"};

Error invalid_type(const nlohmann::json& value, const char* expected) {
  return Error("invalid type: " + json::describe_found(value) + ", expected " + expected);
}

Error invalid_length(size_t count, const char* expected) {
  return Error("invalid length " + std::to_string(count) + ", expected " + expected);
}

std::string* required_slot(PipelineArgs& args, size_t index) {
  switch (index) {
    case 0:
      return &args.video;
    case 1:
      return &args.pdf;
    case 2:
      return &args.project_dir;
    case 3:
      return &args.language;
    case 4:
      return &args.whisper_model;
  }
  return nullptr;
}

std::optional<std::string>* optional_slot(PipelineArgs& args, size_t index) {
  switch (index) {
    case 5:
      return &args.gateway_url;
    case 6:
      return &args.access_token;
    case 7:
      return &args.header;
    case 8:
      return &args.presenter;
    case 9:
      return &args.brand;
  }
  return nullptr;
}

// Reads one field's value: a string for a required field, a string or null for an optional one.
Status read_field(PipelineArgs& args, size_t index, const nlohmann::json& value) {
  if (index < kRequiredCount) {
    if (!value.is_string()) return invalid_type(value, kExpectString);
    *required_slot(args, index) = value.get<std::string>();
    return {};
  }
  if (value.is_null()) {
    optional_slot(args, index)->reset();
    return {};
  }
  if (!value.is_string()) return invalid_type(value, kExpectString);
  *optional_slot(args, index) = value.get<std::string>();
  return {};
}

Result<PipelineArgs> read_object(const nlohmann::json& object) {
  PipelineArgs args;
  std::array<bool, kFieldCount> filled{};
  // The object model holds its keys in ascending byte order.
  for (auto it = object.begin(); it != object.end(); ++it) {
    size_t index = kFieldCount;
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (kFieldNames[i] == it.key()) index = i;
    }
    if (index == kFieldCount) continue;
    if (filled[index]) return Error("duplicate field `" + std::string(kFieldNames[index]) + "`");
    VT_TRY(read_field(args, index, it.value()));
    filled[index] = true;
  }
  for (size_t i = 0; i < kRequiredCount; ++i) {
    if (!filled[i]) return Error("missing field `" + std::string(kFieldNames[i]) + "`");
  }
  return args;
}

Result<PipelineArgs> read_array(const nlohmann::json& array) {
  PipelineArgs args;
  const size_t count = array.size();
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (i >= count) return invalid_length(count, kExpectTenElements);
    VT_TRY(read_field(args, i, array[i]));
  }
  if (count > kFieldCount) return invalid_length(count, kExpectFewer);
  return args;
}

}  // namespace

Result<PipelineArgs> read_pipeline_args(const nlohmann::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return invalid_type(value, kExpectRecord);
}

std::string pipeline_result_to_json(const PipelineResult& result) {
  std::string out = "{\"final_mp4\":";
  out += json::quote(result.final_mp4);
  out += ",\"verify\":";
  out += verify_report_to_json(result.verify);
  out += ",\"mapping_json\":";
  out += json::quote(result.mapping_json);
  out += '}';
  return out;
}

}  // namespace vt::backend
