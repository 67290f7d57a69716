// The composition page (index.html) and its geometry (geometry.json) built from a slide timing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/composition/geometry.h"
#include "pipeline/core/error.h"
#include "pipeline/records/records.h"

namespace vt {

// Where the page loads GSAP 3.14.2 from unless VT_GSAP_URL names another address.
inline constexpr std::string_view kDefaultGsapUrl =
    "https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js";
// Environment variable that overrides the GSAP address (a local copy for offline renders).
inline constexpr const char* kGsapUrlEnv = "VT_GSAP_URL";

inline constexpr std::string_view kNoSlidesMessage = "mapping has no slides";
inline constexpr std::string_view kNoContentSlidesMessage = "no content slides with start times";

struct CompositionSettings {
  std::string gsap_url{kDefaultGsapUrl};
};

// The default settings with the GSAP address taken from VT_GSAP_URL when it is set and not empty.
CompositionSettings composition_settings_from_env();

struct CompositionOutput {
  std::filesystem::path index_html;
  Geometry geometry;
};

// One content slide on the timeline.
struct SlideClip {
  std::string id;   // "s0", "s1", ...
  std::string png;  // file-name part of the entry's png
  double start = 0;
  double duration = 0;
  double end = 0;
  uint32_t track = 0;
  bool is_last = false;
  bool operator==(const SlideClip&) const = default;
};

// Writes index.html and geometry.json into `hf` (created if missing) and returns the page's path
// with the geometry. The GSAP address comes from composition_settings_from_env().
Result<CompositionOutput> build_composition(const Mapping& mapping, const Palette& palette,
                                            const std::filesystem::path& hf, const Layout& layout);
Result<CompositionOutput> build_composition(const Mapping& mapping, const Palette& palette,
                                            const std::filesystem::path& hf, const Layout& layout,
                                            const CompositionSettings& settings);

// The page text alone, without touching the file system.
Result<std::string> composition_page(const Mapping& mapping, const Palette& palette,
                                     const Layout& layout, const CompositionSettings& settings);

// ---- Parts of the build, exposed for their own tests ---------------------------------------

// round(x * 1000) / 1000, halves away from zero.
double round_millis(double x);
// Seconds in the page: rounded to the millisecond, no trailing zeros, whole values bare.
std::string format_seconds(double x);
// Last path component ("/" or "\" separated) when it is a file name, else the whole text.
std::string file_name_part(std::string_view png);
// Horizontal object position as a fraction, from the first token of side_objpos (50 % when none).
double objpos_x(std::string_view side_objpos);

TimelineMarks timeline_marks(const Mapping& mapping);
// Position in `slides` of the title slide; fails with "mapping has no slides".
Result<size_t> title_slide_position(const std::vector<SlideEntry>& slides);
// Content slides with a start, sorted by start, as clips; fails with
// "no content slides with start times".
Result<std::vector<SlideClip>> build_slide_clips(const Mapping& mapping, size_t title_position,
                                                 double side_end);
// One <img> element per clip.
std::vector<std::string> slide_clip_html(const std::vector<SlideClip>& clips);
// The timeline's statements, one tween or setting each.
std::vector<std::string> timeline_statements(const TimelineMarks& marks, double intro_seconds,
                                             double opener_end, double video_duration,
                                             const std::vector<SlideClip>& clips);

// A placeholder name with its value.
struct PageVariable {
  std::string name;
  std::string value;
};
// Replaces "${NAME}" for every name, longest first, then "$NAME" in the same order.
std::string substitute_variables(std::string text, std::vector<PageVariable> variables);

}  // namespace vt
