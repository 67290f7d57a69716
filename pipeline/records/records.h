// The records a project keeps as JSON files, the fixed layout and the job configuration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"

namespace vt {

struct TextOverrides {
  std::optional<std::string> header;
  std::optional<std::string> module;
  std::optional<std::string> presenter;
  std::optional<std::string> brand;
  std::optional<std::string> opener_title;
  std::optional<std::string> opener_sub;
  std::optional<std::string> outro_line;
  std::optional<std::string> outro_accent;
  std::optional<std::string> outro_sub;
  bool operator==(const TextOverrides&) const = default;
};

struct SlideEntry {
  uint32_t index = 0;
  std::string png;                  // "work/slides/<file name>"
  std::optional<std::string> role;  // "title" or none
  std::optional<double> start;      // seconds into the recording
  bool operator==(const SlideEntry&) const = default;
};

struct Mapping {
  double intro_seconds = 0;
  double opener_end = 0;
  double outro_start = 0;
  double video_duration = 0;
  std::vector<SlideEntry> slides;
  TextOverrides text;
  bool operator==(const Mapping&) const = default;
};

struct Palette {
  std::string slide_bg;  // "light" or "dark"
  std::string accent;
  std::string chrome_bg;
  std::string ink;
  std::string accent_text;
  std::string grey;
  bool operator==(const Palette&) const = default;
};

struct TranscriptSegment {
  double start = 0;
  double end = 0;
  std::string text;
  bool operator==(const TranscriptSegment&) const = default;
};

struct TranscriptFile {
  std::vector<TranscriptSegment> segments;
  bool operator==(const TranscriptFile&) const = default;
};

struct Layout {
  std::string side_objpos;
  int64_t side_w = 0;
  int64_t panel_h = 0;
  int64_t side_x = 0;
  int64_t panel_y = 0;
  int64_t gap = 0;
  int64_t open_x = 0;
  int64_t open_y = 0;
  int64_t open_w = 0;
  int64_t open_h = 0;
  uint32_t fps = 0;
  bool operator==(const Layout&) const = default;
};

Layout default_layout();

struct WhisperOptions {
  std::string model;
  std::optional<std::string> language;
};

struct GatewayConfig {
  std::string url;
  std::string access_token;
  std::string app_version;
};

struct JobConfig {
  std::filesystem::path video;
  std::filesystem::path pdf;
  Layout layout;
  WhisperOptions whisper_options;
  TextOverrides text;
  std::optional<GatewayConfig> gateway;
};

// ---- Reading (whole-file text; errors "<message> at line L column C") ----------------------

Result<Mapping> read_mapping(std::string_view json_text);
Result<Palette> read_palette(std::string_view json_text);
Result<TranscriptFile> read_transcript_file(std::string_view json_text);

// ---- Writing ------------------------------------------------------------------------------

// Pretty JSON in field order, two-space indent, no trailing newline.
std::string mapping_to_json(const Mapping& mapping);
std::string palette_to_json(const Palette& palette);
// Compact JSON, each segment's keys sorted (end, start, text).
std::string transcript_to_json(const TranscriptFile& transcript);
// The segments as a JSON list, each segment's keys in field order (start, end, text): the
// value of a field of another module's record.
nlohmann::ordered_json transcript_segments_value(const std::vector<TranscriptSegment>& segments);

}  // namespace vt
