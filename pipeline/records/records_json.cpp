// Reading and writing the stored records.
#include <array>

#include "pipeline/json/json.h"
#include "pipeline/json/reader.h"
#include "pipeline/records/records.h"

namespace vt {

namespace {

using json::Field;
using json::Presence;
using json::Reader;

bool read_text_overrides(Reader& r, TextOverrides& t) {
  static constexpr std::array<Field<TextOverrides>, 9> kFields = {{
      {"header", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.header); }},
      {"module", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.module); }},
      {"presenter", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.presenter); }},
      {"brand", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.brand); }},
      {"opener_title", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.opener_title); }},
      {"opener_sub", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.opener_sub); }},
      {"outro_line", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.outro_line); }},
      {"outro_accent", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.outro_accent); }},
      {"outro_sub", Presence::optional,
       [](Reader& r, TextOverrides& t) { return r.read_optional_string(t.outro_sub); }},
  }};
  return r.read_struct<TextOverrides>("TextOverrides", kFields, t);
}

bool read_slide_entry(Reader& r, SlideEntry& s) {
  static constexpr std::array<Field<SlideEntry>, 4> kFields = {{
      {"index", Presence::required, [](Reader& r, SlideEntry& s) { return r.read_u32(s.index); }},
      {"png", Presence::required, [](Reader& r, SlideEntry& s) { return r.read_string(s.png); }},
      {"role", Presence::optional,
       [](Reader& r, SlideEntry& s) { return r.read_optional_string(s.role); }},
      {"start", Presence::optional,
       [](Reader& r, SlideEntry& s) { return r.read_optional_f64(s.start); }},
  }};
  return r.read_struct<SlideEntry>("SlideEntry", kFields, s);
}

bool read_mapping_value(Reader& r, Mapping& m) {
  static constexpr std::array<Field<Mapping>, 6> kFields = {{
      {"intro_seconds", Presence::required,
       [](Reader& r, Mapping& m) { return r.read_f64(m.intro_seconds); }},
      {"opener_end", Presence::required,
       [](Reader& r, Mapping& m) { return r.read_f64(m.opener_end); }},
      {"outro_start", Presence::required,
       [](Reader& r, Mapping& m) { return r.read_f64(m.outro_start); }},
      {"video_duration", Presence::required,
       [](Reader& r, Mapping& m) { return r.read_f64(m.video_duration); }},
      {"slides", Presence::required,
       [](Reader& r, Mapping& m) {
         return r.read_list([&m](Reader& r) {
           SlideEntry& entry = m.slides.emplace_back();
           return read_slide_entry(r, entry);
         });
       }},
      {"text", Presence::defaulted,
       [](Reader& r, Mapping& m) { return read_text_overrides(r, m.text); }},
  }};
  return r.read_struct<Mapping>("Mapping", kFields, m);
}

bool read_palette_value(Reader& r, Palette& p) {
  static constexpr std::array<Field<Palette>, 6> kFields = {{
      {"slide_bg", Presence::required,
       [](Reader& r, Palette& p) { return r.read_string(p.slide_bg); }},
      {"accent", Presence::required, [](Reader& r, Palette& p) { return r.read_string(p.accent); }},
      {"chrome_bg", Presence::required,
       [](Reader& r, Palette& p) { return r.read_string(p.chrome_bg); }},
      {"ink", Presence::required, [](Reader& r, Palette& p) { return r.read_string(p.ink); }},
      {"accent_text", Presence::required,
       [](Reader& r, Palette& p) { return r.read_string(p.accent_text); }},
      {"grey", Presence::required, [](Reader& r, Palette& p) { return r.read_string(p.grey); }},
  }};
  return r.read_struct<Palette>("Palette", kFields, p);
}

bool read_segment(Reader& r, TranscriptSegment& s) {
  static constexpr std::array<Field<TranscriptSegment>, 3> kFields = {{
      {"start", Presence::required,
       [](Reader& r, TranscriptSegment& s) { return r.read_f64(s.start); }},
      {"end", Presence::required,
       [](Reader& r, TranscriptSegment& s) { return r.read_f64(s.end); }},
      {"text", Presence::required,
       [](Reader& r, TranscriptSegment& s) { return r.read_string(s.text); }},
  }};
  return r.read_struct<TranscriptSegment>("TranscriptSegment", kFields, s);
}

bool read_transcript_value(Reader& r, TranscriptFile& t) {
  static constexpr std::array<Field<TranscriptFile>, 1> kFields = {{
      {"segments", Presence::required,
       [](Reader& r, TranscriptFile& t) {
         return r.read_list([&t](Reader& r) {
           TranscriptSegment& segment = t.segments.emplace_back();
           return read_segment(r, segment);
         });
       }},
  }};
  return r.read_struct<TranscriptFile>("TranscriptFile", kFields, t);
}

// Reads one whole text holding a single record.
template <class T>
Result<T> read_whole(std::string_view text, bool (*read)(Reader&, T&)) {
  Reader reader(text);
  T record{};
  if (!read(reader, record) || !reader.finish()) return reader.error();
  return record;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

nlohmann::ordered_json optional_number(const std::optional<double>& number) {
  if (!number) return nullptr;
  return *number;
}

}  // namespace

Result<Mapping> read_mapping(std::string_view json_text) {
  return read_whole<Mapping>(json_text, read_mapping_value);
}

Result<Palette> read_palette(std::string_view json_text) {
  return read_whole<Palette>(json_text, read_palette_value);
}

Result<TranscriptFile> read_transcript_file(std::string_view json_text) {
  return read_whole<TranscriptFile>(json_text, read_transcript_value);
}

std::string mapping_to_json(const Mapping& mapping) {
  nlohmann::ordered_json slides = nlohmann::ordered_json::array();
  for (const SlideEntry& entry : mapping.slides) {
    nlohmann::ordered_json slide = nlohmann::ordered_json::object();
    slide["index"] = entry.index;
    slide["png"] = entry.png;
    slide["role"] = optional_text(entry.role);
    slide["start"] = optional_number(entry.start);
    slides.push_back(std::move(slide));
  }
  const TextOverrides& t = mapping.text;
  nlohmann::ordered_json text = nlohmann::ordered_json::object();
  text["header"] = optional_text(t.header);
  text["module"] = optional_text(t.module);
  text["presenter"] = optional_text(t.presenter);
  text["brand"] = optional_text(t.brand);
  text["opener_title"] = optional_text(t.opener_title);
  text["opener_sub"] = optional_text(t.opener_sub);
  text["outro_line"] = optional_text(t.outro_line);
  text["outro_accent"] = optional_text(t.outro_accent);
  text["outro_sub"] = optional_text(t.outro_sub);

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["intro_seconds"] = mapping.intro_seconds;
  out["opener_end"] = mapping.opener_end;
  out["outro_start"] = mapping.outro_start;
  out["video_duration"] = mapping.video_duration;
  out["slides"] = std::move(slides);
  out["text"] = std::move(text);
  return json::to_pretty(out);
}

std::string palette_to_json(const Palette& palette) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["slide_bg"] = palette.slide_bg;
  out["accent"] = palette.accent;
  out["chrome_bg"] = palette.chrome_bg;
  out["ink"] = palette.ink;
  out["accent_text"] = palette.accent_text;
  out["grey"] = palette.grey;
  return json::to_pretty(out);
}

std::string transcript_to_json(const TranscriptFile& transcript) {
  // Written directly in the form of a sorted-key value: each segment as end, start, text.
  std::string out = "{\"segments\":[";
  bool first = true;
  for (const TranscriptSegment& segment : transcript.segments) {
    if (!first) out += ',';
    first = false;
    out += "{\"end\":";
    out += json::number_text(segment.end);
    out += ",\"start\":";
    out += json::number_text(segment.start);
    out += ",\"text\":";
    out += json::quote(segment.text);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace vt
