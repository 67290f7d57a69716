// Reading and writing the stored records, each from one table of its fields.
#include <array>

#include "pipeline/json/json.h"
#include "pipeline/json/record.h"
#include "pipeline/records/records.h"

namespace vt {

using json::field;
using json::Presence;

// All nine keys are marked optional, matching the std::optional members they fill.
template <>
struct json::RecordInfo<TextOverrides> {
  static constexpr std::string_view name = "TextOverrides";
  static constexpr std::array fields = {
      field<&TextOverrides::header>("header", Presence::optional),
      field<&TextOverrides::module>("module", Presence::optional),
      field<&TextOverrides::presenter>("presenter", Presence::optional),
      field<&TextOverrides::brand>("brand", Presence::optional),
      field<&TextOverrides::opener_title>("opener_title", Presence::optional),
      field<&TextOverrides::opener_sub>("opener_sub", Presence::optional),
      field<&TextOverrides::outro_line>("outro_line", Presence::optional),
      field<&TextOverrides::outro_accent>("outro_accent", Presence::optional),
      field<&TextOverrides::outro_sub>("outro_sub", Presence::optional),
  };
};

// index and png are required; role and start, the two std::optional members, are optional.
template <>
struct json::RecordInfo<SlideEntry> {
  static constexpr std::string_view name = "SlideEntry";
  static constexpr std::array fields = {
      field<&SlideEntry::index>("index", Presence::required),
      field<&SlideEntry::png>("png", Presence::required),
      field<&SlideEntry::role>("role", Presence::optional),
      field<&SlideEntry::start>("start", Presence::optional),
  };
};

// text is the only field here marked defaulted; its member is a plain TextOverrides, whose
// default-constructed value has every override empty.
template <>
struct json::RecordInfo<Mapping> {
  static constexpr std::string_view name = "Mapping";
  static constexpr std::array fields = {
      field<&Mapping::intro_seconds>("intro_seconds", Presence::required),
      field<&Mapping::opener_end>("opener_end", Presence::required),
      field<&Mapping::outro_start>("outro_start", Presence::required),
      field<&Mapping::video_duration>("video_duration", Presence::required),
      field<&Mapping::slides>("slides", Presence::required),
      field<&Mapping::text>("text", Presence::defaulted),
  };
};

// All six palette keys are required, one for each std::string member.
template <>
struct json::RecordInfo<Palette> {
  static constexpr std::string_view name = "Palette";
  static constexpr std::array fields = {
      field<&Palette::slide_bg>("slide_bg", Presence::required),
      field<&Palette::accent>("accent", Presence::required),
      field<&Palette::chrome_bg>("chrome_bg", Presence::required),
      field<&Palette::ink>("ink", Presence::required),
      field<&Palette::accent_text>("accent_text", Presence::required),
      field<&Palette::grey>("grey", Presence::required),
  };
};

// This start, end, text order is the one transcript_segments_value writes; transcript_to_json
// sorts the keys instead.
template <>
struct json::RecordInfo<TranscriptSegment> {
  static constexpr std::string_view name = "TranscriptSegment";
  static constexpr std::array fields = {
      field<&TranscriptSegment::start>("start", Presence::required),
      field<&TranscriptSegment::end>("end", Presence::required),
      field<&TranscriptSegment::text>("text", Presence::required),
  };
};

// segments is the only key, and it is required.
template <>
struct json::RecordInfo<TranscriptFile> {
  static constexpr std::string_view name = "TranscriptFile";
  static constexpr std::array fields = {
      field<&TranscriptFile::segments>("segments", Presence::required),
  };
};

// Each reader hands the whole text to read_record, which fills the record through its RecordInfo
// table above.
Result<Mapping> read_mapping(std::string_view json_text) {
  return json::read_record<Mapping>(json_text);
}

Result<Palette> read_palette(std::string_view json_text) {
  return json::read_record<Palette>(json_text);
}

Result<TranscriptFile> read_transcript_file(std::string_view json_text) {
  return json::read_record<TranscriptFile>(json_text);
}

// The pretty writers first build a JSON value from the record's table with record_value, then
// format it with to_pretty.
std::string mapping_to_json(const Mapping& mapping) {
  return json::to_pretty(json::record_value(mapping));
}

std::string palette_to_json(const Palette& palette) {
  return json::to_pretty(json::record_value(palette));
}

// write_member turns the bare vector into a JSON list, without the TranscriptFile wrapper around
// it, so that another record can hold the list as one of its fields.
nlohmann::ordered_json transcript_segments_value(const std::vector<TranscriptSegment>& segments) {
  return json::write_member(segments);
}

std::string transcript_to_json(const TranscriptFile& transcript) {
  // Keys sorted as in a generic value: each segment comes out as end, start, text.
  return json::to_compact(json::record_value(transcript), json::KeyOrder::sorted);
}

}  // namespace vt
