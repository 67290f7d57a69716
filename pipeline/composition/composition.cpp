/*
 * Turns a mapping, a palette and a layout into the composition page and its geometry. make_page
 * takes the timeline marks from the mapping, finds the title slide, and makes a clip for each
 * content slide. The clips become <img> elements and, with the marks, GSAP timeline statements.
 * Both are joined into text and filled into the page template as variables with the layout,
 * palette and text overrides. The template has its layout placeholders filled once and kept; the
 * GSAP address is spliced in last. build_composition writes the page as index.html and the
 * geometry as geometry.json, while composition_page only returns the page text.
 */
#include "pipeline/composition/composition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "pipeline/core/fs.h"
#include "pipeline/core/text.h"
#include "pipeline/records/project_paths.h"
#include "platform/platform.h"

namespace vt {

// page.html.in, embedded at build time.
extern const std::string_view kPageTemplate;

namespace {

// A slide counts as the title when its role is "title" or its index is 1, and the first slide
// matching either test wins.
constexpr std::string_view kTitleRole = "title";
constexpr uint32_t kTitleIndex = 1;
// A clip's element outlasts the next slide's start by this much, under the cross-fade.
constexpr double kClipOverlap = 0.4;
// Percent used when side_objpos has no token or its first token does not parse, giving 0.5 from
// objpos_x.
constexpr double kDefaultObjectPosition = 50;
// Joins the slide elements and timeline statements, so that each one after the first starts a new
// line indented by six spaces.
constexpr std::string_view kListSeparator = "\n      ";
// Where the template takes the GSAP address.
constexpr std::string_view kGsapUrlPlaceholder = "$GSAP_URL";

// Where the template takes the addresses of files in the composition folder, and the entries
// of the project layout they name.
struct LayoutPlaceholder {
  std::string_view name;
  ProjectEntry entry;
};
// Each name is replaced by the composition-relative text of its entry once, when page_template
// first runs.
constexpr LayoutPlaceholder kLayoutPlaceholders[] = {
    {"$ASSETS_FOLDER", ProjectEntry::assets_folder},
    {"$OPEN_CLIP", ProjectEntry::open_clip},
    {"$OUT_CLIP", ProjectEntry::out_clip},
};

// ---- Text helpers -------------------------------------------------------------------------

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes only between items, so an empty list gives "" and a single item is
    // returned as is.
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Replaces every occurrence, left to right; `scratch` keeps its capacity between calls.
void replace_all(std::string& text, std::string_view from, std::string_view to,
                 std::string& scratch) {
  size_t hit = text.find(from);
  // An empty `from` returns the text unchanged, because find("") matches at every position and the
  // loop would never advance; a text without any hit is also left untouched and `scratch` goes
  // unused.
  if (from.empty() || hit == std::string::npos) return;
  scratch.clear();
  size_t pos = 0;
  for (; hit != std::string::npos; hit = text.find(from, pos)) {
    scratch.append(text, pos, hit - pos);
    scratch += to;
    // The search resumes after the match, so replaced text is never scanned again and overlapping
    // hits count once: replacing "aa" in "aaa" gives "<to>a".
    pos = hit + from.size();
  }
  scratch.append(text, pos, std::string::npos);
  // The swap moves the result into `text` and the old buffer into `scratch`, where the next call
  // reuses its capacity.
  text.swap(scratch);
}

// Key under which doubles sort in their total order (-NaN < -inf < ... < -0 < +0 < ... < NaN).
int64_t total_order_key(double value) {
  // For a negative value, the arithmetic shift gives all ones, and the unsigned shift turns that
  // into 0x7FFF...F. XOR with it flips every bit but the sign, so a larger magnitude gives a
  // smaller key. For a non-negative value the mask is 0 and the bits stay as they are. Example:
  // -0.0 has bits 0x8000...0, and its key is 0xFFFF...F, which is -1, just below +0's key of 0.
  const auto bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// Only an absent override takes the fallback; an override set to an empty string stays empty.
std::string text_or(const std::optional<std::string>& text, std::string_view fallback) {
  return text ? *text : std::string(fallback);
}

// ---- The page -----------------------------------------------------------------------------

// The template with the addresses of kLayoutPlaceholders filled in. They go in before the page's
// variables, so that no variable's value is read for one of them.
const std::string& page_template() {
  // Built on the first call and kept for the life of the program; every later call returns the
  // same string.
  static const std::string filled = [] {
    std::string text(kPageTemplate);
    std::string scratch;
    for (const LayoutPlaceholder& p : kLayoutPlaceholders) {
      replace_all(text, p.name, composition_relative_text(p.entry), scratch);
    }
    return text;
  }();
  return filled;
}

std::vector<PageVariable> page_variables(const Mapping& mapping, const Palette& palette,
                                         const Layout& layout, const TimelineMarks& marks,
                                         std::string title_png, std::string slides_html,
                                         std::string tweens_js) {
  const TextOverrides& text = mapping.text;
  const auto integer = [](int64_t v) { return std::to_string(v); };
  // The slide panel is 16:9 at the panel's height, rounded half away from zero: a panel height of
  // 720 gives 1280 and 480 gives 853.
  const int64_t slide_w = std::llround(static_cast<double>(layout.panel_h) * 16.0 / 9.0);
  // Names carry no "$": substitute_variables adds the "${NAME}" and "$NAME" forms. The slide panel
  // starts one gap to the right of the side panel, the tab row sits 30 px above the panels, and
  // the outro caption's top is 235 px above the bottom of the open box. Durations are rounded to
  // the millisecond before formatting.
  return {
      {"CHROME_BG", palette.chrome_bg},
      {"INK", palette.ink},
      {"ACCENT", palette.accent},
      {"ACCENT_TEXT", palette.accent_text},
      {"GREY", palette.grey},
      {"FPS", std::to_string(layout.fps)},
      {"TOTAL", format_seconds(marks.total)},
      {"INTRO", format_seconds(mapping.intro_seconds)},
      {"SIDE_X", integer(layout.side_x)},
      {"SIDE_Y", integer(layout.panel_y)},
      {"SIDE_W", integer(layout.side_w)},
      {"SIDE_H", integer(layout.panel_h)},
      {"SIDE_Y_TAB", integer(layout.panel_y - 30)},
      {"SLIDE_X", integer(layout.side_x + layout.side_w + layout.gap)},
      {"SLIDE_Y", integer(layout.panel_y)},
      {"SLIDE_W", integer(slide_w)},
      {"SLIDE_H", integer(layout.panel_h)},
      {"OPEN_X", integer(layout.open_x)},
      {"OPEN_Y", integer(layout.open_y)},
      {"OPEN_W", integer(layout.open_w)},
      {"OPEN_H", integer(layout.open_h)},
      {"OUTCAP_LEFT", integer(layout.open_x)},
      {"OUTCAP_W", integer(layout.open_w)},
      {"OUTCAP_TOP", integer(layout.open_y + layout.open_h - 235)},
      {"TITLE_PNG", std::move(title_png)},
      {"OPEN_START", format_seconds(mapping.intro_seconds)},
      {"OPEN_DUR", format_seconds(round_millis(mapping.opener_end))},
      {"SIDE_START", format_seconds(marks.side_start)},
      {"SIDE_DUR", format_seconds(round_millis(marks.side_end - marks.side_start))},
      {"OUT_START", format_seconds(marks.side_end)},
      {"OUT_DUR", format_seconds(round_millis(marks.total - marks.side_end))},
      {"HEADER", text_or(text.header, "Lecture")},
      {"MODULE", text_or(text.module, "")},
      {"PRESENTER", text_or(text.presenter, "")},
      {"BRAND", text_or(text.brand, "")},
      {"OPEN_TITLE", text_or(text.opener_title, "Introduction")},
      {"OPEN_SUB", text_or(text.opener_sub, "")},
      {"OUT_LINE", text_or(text.outro_line, "Lesson complete")},
      {"OUT_ACCENT", text_or(text.outro_accent, "")},
      {"OUT_SUB", text_or(text.outro_sub, "")},
      {"SLIDES_HTML", std::move(slides_html)},
      {"TWEENS_JS", std::move(tweens_js)},
  };
}

struct PageAndGeometry {
  std::string page;
  Geometry geometry;
};

Result<PageAndGeometry> make_page(const Mapping& mapping, const Palette& palette,
                                  const Layout& layout, const CompositionSettings& settings) {
  const TimelineMarks marks = timeline_marks(mapping);
  // Fails when the mapping has no slides; otherwise the title is a matching slide or the first
  // slide.
  VT_ASSIGN_OR_RETURN(const size_t title, title_slide_position(mapping.slides));
  // Fails when no slide other than the title has a start time.
  VT_ASSIGN_OR_RETURN(std::vector<SlideClip> clips,
                      build_slide_clips(mapping, title, marks.side_end));
  std::string slides_html = join(slide_clip_html(clips), kListSeparator);
  std::string tweens_js = join(timeline_statements(marks, mapping.intro_seconds, mapping.opener_end,
                                                   mapping.video_duration, clips),
                               kListSeparator);
  std::vector<PageVariable> variables =
      page_variables(mapping, palette, layout, marks, file_name_part(mapping.slides[title].png),
                     std::move(slides_html), std::move(tweens_js));

  // The address goes in after the substitution so that no "$" in it is taken for a placeholder.
  const std::string_view page_text = page_template();
  // The template is split at the first "$GSAP_URL". The text before it is copied unchanged, the
  // address follows, and only the text after the placeholder goes through substitute_variables.
  const size_t url_at = page_text.find(kGsapUrlPlaceholder);
  std::string page(page_text.substr(0, url_at));
  page += settings.gsap_url;
  page += substitute_variables(std::string(page_text.substr(url_at + kGsapUrlPlaceholder.size())),
                               std::move(variables));

  // Geometry keeps the marks as they are and gets the side box from the layout's side panel, with
  // the object position as a fraction.
  const Geometry geometry{marks, SideBox{layout.side_x, layout.panel_y, layout.side_w,
                                         layout.panel_h, objpos_x(layout.side_objpos)}};
  return PageAndGeometry{std::move(page), geometry};
}

}  // namespace

CompositionSettings composition_settings_from_env() {
  CompositionSettings settings;
  // A variable that is set to an empty string keeps the default address.
  if (auto url = platform::env_var(kGsapUrlEnv); url && !url->empty()) {
    settings.gsap_url = std::move(*url);
  }
  return settings;
}

double round_millis(double x) {
  // Halves go away from zero, following std::round: -1.2344 becomes -1234.4, then -1234, then
  // -1.234.
  return std::round(x * 1000) / 1000;
}

std::string format_seconds(double x) {
  const double y = round_millis(x);
  char buffer[512];
  // A whole value prints without decimals. -0 is mapped to 0 so that it prints "0", not "-0". The
  // 512-byte buffer holds even the 309 digits of the largest double.
  if (y == std::trunc(y)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", y == 0 ? 0.0 : y);
    return buffer;
  }
  // Three decimals, then trailing zeros and a bare point are removed: 1.5 gives "1.500", then
  // "1.5"; 2.25 gives "2.25".
  std::snprintf(buffer, sizeof buffer, "%.3f", y);
  std::string out = buffer;
  // Only text with a decimal point is trimmed; the "nan" printed for a NaN passes through
  // unchanged.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

std::string file_name_part(std::string_view png) {
  std::optional<std::string_view> last;
  size_t pos = 0;
  // Pieces are split at '/' and '\', and empty pieces and "." are skipped. The loop runs until pos
  // passes the end, so the piece after the last separator is read too. Examples: "a/b/c.png" gives
  // "c.png", "dir/./" gives "dir", while "a/.." and "" come back whole.
  while (pos <= png.size()) {
    const size_t end = std::min(png.find_first_of("/\\", pos), png.size());
    const std::string_view piece = png.substr(pos, end - pos);
    if (!piece.empty() && piece != ".") last = piece;
    pos = end + 1;
  }
  if (!last || *last == "..") return std::string(png);
  return std::string(*last);
}

double objpos_x(std::string_view side_objpos) {
  double percent = kDefaultObjectPosition;
  if (auto token = first_token(side_objpos)) {
    std::string_view piece = *token;
    while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
    percent = parse_float_text(piece).value_or(kDefaultObjectPosition);
  }
  return percent / 100;
}

TimelineMarks timeline_marks(const Mapping& mapping) {
  const double intro = mapping.intro_seconds;
  // Only intro is kept unrounded. With intro 8, opener_end 12, outro_start 590 and video_duration
  // 600, the marks are 8, 20, 598 and 608.
  return {intro, round_millis(intro + mapping.opener_end),
          round_millis(intro + mapping.outro_start), round_millis(intro + mapping.video_duration)};
}

Result<size_t> title_slide_position(const std::vector<SlideEntry>& slides) {
  if (slides.empty()) return Error(std::string(kNoSlidesMessage));
  for (size_t i = 0; i < slides.size(); ++i) {
    if (slides[i].role == kTitleRole || slides[i].index == kTitleIndex) return i;
  }
  // With no matching slide, the first slide is taken as the title.
  return size_t{0};
}

Result<std::vector<SlideClip>> build_slide_clips(const Mapping& mapping, size_t title_position,
                                                 double side_end) {
  std::vector<const SlideEntry*> content;
  for (size_t i = 0; i < mapping.slides.size(); ++i) {
    // The title slide and slides with no start time get no clip.
    if (i != title_position && mapping.slides[i].start) content.push_back(&mapping.slides[i]);
  }
  if (content.empty()) return Error(std::string(kNoContentSlidesMessage));
  // Sorting by the total-order key keeps the comparison a strict weak order even with NaN or -0
  // starts. The stable sort keeps slides with equal starts in mapping order.
  std::stable_sort(content.begin(), content.end(), [](const SlideEntry* a, const SlideEntry* b) {
    return total_order_key(*a->start) < total_order_key(*b->start);
  });

  std::vector<SlideClip> clips(content.size());
  for (size_t j = 0; j < content.size(); ++j) {
    // Ids follow sorted position, not position in the mapping.
    clips[j].id = "s" + std::to_string(j);
    clips[j].png = file_name_part(content[j]->png);
    clips[j].start = round_millis(*content[j]->start + mapping.intro_seconds);
    // Tracks alternate between 2 and 3, so that neighbours, which overlap by kClipOverlap, never
    // share a track.
    clips[j].track = j % 2 == 0 ? 2 : 3;
  }
  for (size_t j = 0; j + 1 < clips.size(); ++j) {
    clips[j].end = clips[j + 1].start;
    // Each clip ends where the next starts and lasts 0.4 s longer: starts 10 and 25 give end 25
    // and duration 15.4.
    clips[j].duration = round_millis(clips[j].end - clips[j].start + kClipOverlap);
  }
  // content is not empty here, so back() exists. The last clip ends at side_end with no overlap.
  SlideClip& last = clips.back();
  last.end = side_end;
  last.duration = round_millis(side_end - last.start);
  last.is_last = true;
  return clips;
}

std::vector<std::string> slide_clip_html(const std::vector<SlideClip>& clips) {
  // Each src is the assets folder relative to the composition, plus the clip's file name.
  const std::string assets = composition_relative_text(ProjectEntry::assets_folder) + "/";
  std::vector<std::string> out;
  out.reserve(clips.size());
  for (const SlideClip& clip : clips) {
    out.push_back("<img id=\"" + clip.id + "\" class=\"clip sideslide\" src=\"" + assets +
                  clip.png + "\" data-start=\"" + format_seconds(clip.start) +
                  "\" data-duration=\"" + format_seconds(clip.duration) + "\" data-track-index=\"" +
                  std::to_string(clip.track) + "\" alt=\"\">");
  }
  return out;
}

std::string substitute_variables(std::string text, std::vector<PageVariable> variables) {
  // Longer names are replaced first, so "$SIDE_Y_TAB" is not taken as "$SIDE_Y" followed by
  // "_TAB". The stable sort keeps the given order among names of equal length.
  std::stable_sort(
      variables.begin(), variables.end(),
      [](const PageVariable& a, const PageVariable& b) { return a.name.size() > b.name.size(); });
  std::string scratch;
  scratch.reserve(text.size() * 2);
  for (const PageVariable& v : variables) {
    replace_all(text, "${" + v.name + "}", v.value, scratch);
  }
  for (const PageVariable& v : variables) replace_all(text, "$" + v.name, v.value, scratch);
  return text;
}

Result<std::string> composition_page(const Mapping& mapping, const Palette& palette,
                                     const Layout& layout, const CompositionSettings& settings) {
  // Builds everything make_page builds and drops the geometry.
  VT_ASSIGN_OR_RETURN(PageAndGeometry built, make_page(mapping, palette, layout, settings));
  return std::move(built.page);
}

Result<CompositionOutput> build_composition(const Mapping& mapping, const Palette& palette,
                                            const std::filesystem::path& hf, const Layout& layout) {
  return build_composition(mapping, palette, hf, layout, composition_settings_from_env());
}

Result<CompositionOutput> build_composition(const Mapping& mapping, const Palette& palette,
                                            const std::filesystem::path& hf, const Layout& layout,
                                            const CompositionSettings& settings) {
  // The folder is created first, and the page is built before any write, so a failing build writes
  // no file. index.html is written before geometry.json.
  VT_TRY(create_dir_all(hf));
  VT_ASSIGN_OR_RETURN(PageAndGeometry built, make_page(mapping, palette, layout, settings));
  std::filesystem::path index_html = composition_path(hf, ProjectEntry::index_html);
  VT_TRY(write_file(index_html, built.page));
  VT_TRY(write_file(composition_path(hf, ProjectEntry::geometry_json),
                    serialize_geometry(built.geometry)));
  return CompositionOutput{std::move(index_html), built.geometry};
}

}  // namespace vt
