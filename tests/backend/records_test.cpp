// Reading PipelineArgs in its object and array forms, and writing PipelineResult.
#include <gtest/gtest.h>

#include "backend/records/pipeline_args.h"

namespace vt {
namespace {

using backend::PipelineArgs;
using backend::read_pipeline_args;
using nlohmann::json;

// Holds the five keys a PipelineArgs object must carry. Each case adds, removes or replaces keys
// on a fresh copy.
json required_five() {
  return {{"video", "/v.mp4"},
          {"pdf", "/s.pdf"},
          {"project_dir", "/p"},
          {"language", "en"},
          {"whisper_model", "large-v3"}};
}

// Gives what reading required_five() yields: the five texts in field order and none for
// gateway_url, access_token, header, presenter and brand.
PipelineArgs five_read() {
  return {"/v.mp4", "/s.pdf", "/p", "en", "large-v3", {}, {}, {}, {}, {}};
}

// base is taken by value, so the caller's object is left untouched and calls can nest.
json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}
json without(json base, const std::string& key) {
  base.erase(key);
  return base;
}

// Accepted input is either an object keyed by field name or an array of exactly ten values in
// field order, where null in an optional slot means none.
TEST(PipelineArgsReading, AcceptedForms) {
  PipelineArgs all = five_read();
  all.gateway_url = "https://g";
  all.access_token = "tok";
  all.header = "H";
  all.presenter = "P";
  all.brand = "B";
  PipelineArgs empty_header = five_read();
  // An empty header is a value and must differ from none.
  empty_header.header = "";

  json ten = json::array(
      {"/v.mp4", "/s.pdf", "/p", "en", "large-v3", nullptr, nullptr, nullptr, nullptr, nullptr});
  json ten_full =
      json::array({"/v.mp4", "/s.pdf", "/p", "en", "large-v3", "https://g", "tok", "H", "P", "B"});
  // Key matching is case-sensitive: "Video" counts as an unknown key and is skipped, while "video"
  // still supplies the path. String values are kept byte for byte, spaces included.
  const std::vector<std::tuple<const char*, json, PipelineArgs>> cases = {
      {"five required keys only", required_five(), five_read()},
      {"every key",
       with(
           with(with(with(with(required_five(), "gateway_url", "https://g"), "access_token", "tok"),
                     "header", "H"),
                "presenter", "P"),
           "brand", "B"),
       all},
      {"empty header is a value", with(required_five(), "header", ""), empty_header},
      {"null header is none", with(required_five(), "header", nullptr), five_read()},
      {"unknown keys are skipped, whatever their value",
       with(with(required_five(), "module", json::array({1})), "Video", 5), five_read()},
      {"texts are kept untrimmed", with(required_five(), "video", "  /v.mp4 "),
       [] {
         PipelineArgs a = five_read();
         a.video = "  /v.mp4 ";
         return a;
       }()},
      {"array of ten in field order", ten, five_read()},
      {"full array", ten_full, all},
  };
  for (const auto& [what, input, expected] : cases) {
    SCOPED_TRACE(what);
    Result<PipelineArgs> read = read_pipeline_args(input);
    // ASSERT stops a case on an unexpected refusal before *read is dereferenced.
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, expected);
  }
}

// Messages follow one pattern, "invalid type: <kind> <value>, expected ...", with strings quoted,
// numbers in backticks and floats always shown with a point (12.0, not 12). For objects, a
// wrong-typed value is reported before any missing field, and the first missing field in field
// order is the one named.
TEST(PipelineArgsReading, RefusedFormsAndTheirMessages) {
  json nine =
      json::array({"/v.mp4", "/s.pdf", "/p", "en", "large-v3", nullptr, nullptr, nullptr, nullptr});
  json eleven = json::array({"/v.mp4", "/s.pdf", "/p", "en", "large-v3", nullptr, nullptr, nullptr,
                             nullptr, nullptr, "extra"});
  // For arrays, fewer than ten elements give "invalid length N ... with 10 elements" and more than
  // ten give "expected fewer elements in array". A wrong-typed element is reported before the
  // length is checked, as the two-element case shows.
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"video null", with(required_five(), "video", nullptr),
       "invalid type: null, expected a string"},
      {"first missing in field order", without(without(required_five(), "pdf"), "whisper_model"),
       "missing field `pdf`"},
      {"values are tried before missing fields", with(without(required_five(), "video"), "pdf", 3),
       "invalid type: integer `3`, expected a string"},
      {"optional field of the wrong type", with(required_five(), "brand", true),
       "invalid type: boolean `true`, expected a string"},
      {"float value", with(required_five(), "language", 1.5),
       "invalid type: floating point `1.5`, expected a string"},
      {"whole float keeps its point", with(required_five(), "language", 12.0),
       "invalid type: floating point `12.0`, expected a string"},
      {"negative integer", with(required_five(), "header", -1),
       "invalid type: integer `-1`, expected a string"},
      {"array value", with(required_five(), "video", json::array()),
       "invalid type: sequence, expected a string"},
      {"object value", with(required_five(), "pdf", json::object()),
       "invalid type: map, expected a string"},
      {"args as a string", "x", "invalid type: string \"x\", expected struct PipelineArgs"},
      {"args null", nullptr, "invalid type: null, expected struct PipelineArgs"},
      {"args number", 7, "invalid type: integer `7`, expected struct PipelineArgs"},
      {"empty object", json::object(), "missing field `video`"},
      {"nine elements", nine, "invalid length 9, expected struct PipelineArgs with 10 elements"},
      {"no elements", json::array(),
       "invalid length 0, expected struct PipelineArgs with 10 elements"},
      {"eleven elements", eleven, "invalid length 11, expected fewer elements in array"},
      {"bad element before a short end", json::array({"/v.mp4", 5}),
       "invalid type: integer `5`, expected a string"},
      {"required element null in the array",
       json::array(
           {nullptr, "/s.pdf", "/p", "en", "m", nullptr, nullptr, nullptr, nullptr, nullptr}),
       "invalid type: null, expected a string"},
  };
  for (const auto& [what, input, message] : cases) {
    SCOPED_TRACE(what);
    Result<PipelineArgs> read = read_pipeline_args(input);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(), message);
  }
}

// The result is written compactly with keys in the order final_mp4, verify, mapping_json. JSON
// escaping doubles the backslashes in Windows-style paths.
TEST(PipelineResultWriting, CompactInFieldOrderWithEscapedPaths) {
  backend::PipelineResult result;
  result.final_mp4 = "C:\\p\\hf\\renders\\final.mp4";
  result.mapping_json = "C:\\p\\work\\mapping.json";
  result.verify.audio = {true, "offset 0 ms"};
  result.verify.side_presence = {false, "caf\xC3\xA9 \"q\""};
  result.verify.pass = false;
  // The verify part is whatever verify_report_to_json produces, embedded unchanged.
  EXPECT_EQ(backend::pipeline_result_to_json(result),
            "{\"final_mp4\":\"C:\\\\p\\\\hf\\\\renders\\\\final.mp4\",\"verify\":" +
                verify_report_to_json(result.verify) +
                ",\"mapping_json\":\"C:\\\\p\\\\work\\\\mapping.json\"}");
  // The UTF-8 bytes of é stay raw in the output rather than being escaped.
  EXPECT_NE(verify_report_to_json(result.verify).find("caf\xC3\xA9"), std::string::npos);
}

}  // namespace
}  // namespace vt
