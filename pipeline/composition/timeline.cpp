// The statements of the page's GSAP timeline, each at an absolute position in seconds.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/composition/composition.h"

namespace vt {
namespace {

constexpr double kGlowPeriod = 7;

// Seconds of a mark plus an offset, rounded to the millisecond first.
std::string at(double mark, double offset) {
  // The sum is rounded before formatting, so 8 + 0.1 gives "8.1".
  return format_seconds(round_millis(mark + offset));
}

// Integer part of total / 7, plus 1, at least 1.
int64_t glow_repeats(double total) {
  // Examples: a total of 608 s gives 86, then 87; 5 s gives 1. A NaN or a total under 7 s gives 1,
  // and totals of 9e18 or more are capped rather than overflowing the cast.
  const double whole = std::trunc(total / kGlowPeriod);
  if (std::isnan(whole)) return 1;
  if (whole >= 9.0e18) return INT64_MAX;
  if (whole < 1) return 1;
  return static_cast<int64_t>(whole) + 1;
}

}  // namespace

std::vector<std::string> timeline_statements(const TimelineMarks& marks, double intro_seconds,
                                             double opener_end, double video_duration,
                                             const std::vector<SlideClip>& clips) {
  const std::string intro = format_seconds(intro_seconds);
  const std::string side_start = format_seconds(marks.side_start);
  const std::string side_end = format_seconds(marks.side_end);
  std::vector<std::string> out;
  // With n clips there are 2n - 1 clip statements plus 25 others, so the reserve is never short.
  out.reserve(26 + 2 * clips.size());

  // With `repeat` r and yoyo, the 7 s glow plays r + 1 times: with 87 repeats that is 616 s,
  // covering a 608 s total.
  out.push_back("tl.to(\"#glow\",{opacity:0.24,scale:1.16,duration:7,ease:\"sine.inOut\",repeat:" +
                std::to_string(glow_repeats(marks.total)) + ",yoyo:true},0);");
  out.push_back("tl.fromTo(\"#pbar\",{scaleX:0},{scaleX:1,duration:" +
                format_seconds(round_millis(video_duration)) + ",ease:\"none\"}," + intro + ");");

  out.push_back("tl.set(\"#intro-slide\",{opacity:0,scale:1.04},0);");
  out.push_back("tl.to(\"#intro-slide\",{opacity:1,scale:1,duration:0.8,ease:\"power2.out\"},0);");
  // The fade starts 0.35 s before intro_seconds, so it ends exactly when the opener begins.
  out.push_back("tl.to(\"#intro-slide\",{opacity:0,duration:0.35,ease:\"power1.in\"}," +
                at(intro_seconds, -0.35) + ");");
  out.push_back("tl.set(\"#intro-slide\",{opacity:0}," + intro + ");");

  out.push_back("tl.from(\"#th-open\",{opacity:0,duration:0.6,ease:\"power2.out\"}," + intro +
                ");");
  out.push_back("tl.from(\"#chrome-open .frame\",{opacity:0,duration:0.6}," +
                at(intro_seconds, 0.1) + ");");
  out.push_back("tl.from(\"#l3-open\",{opacity:0,y:30,duration:0.6,ease:\"power3.out\"}," +
                at(intro_seconds, 0.5) + ");");
  // With intro 8 and opener_end 12, the zoom runs from 8.6 to 19.6, which is when the fade-out at
  // side_start - 0.4 begins.
  out.push_back(
      "tl.to(\"#th-open\",{scale:1.03,duration:" + format_seconds(round_millis(opener_end - 1)) +
      ",ease:\"sine.inOut\"}," + at(intro_seconds, 0.6) + ");");
  out.push_back("tl.to(\"#th-open\",{opacity:0,duration:0.4,ease:\"power1.in\"}," +
                at(marks.side_start, -0.4) + ");");
  out.push_back("tl.to(\"#chrome-open\",{opacity:0,duration:0.4,ease:\"power1.in\"}," +
                at(marks.side_start, -0.4) + ");");
  // The sets at side_start force opacity 0 from that point, whatever the fades before them left.
  out.push_back("tl.set(\"#th-open\",{opacity:0}," + side_start + ");");
  out.push_back("tl.set(\"#chrome-open\",{opacity:0}," + side_start + ");");

  out.push_back("tl.from(\"#chrome-side .frame\",{opacity:0,duration:0.6}," +
                at(marks.side_start, 0.2) + ");");
  out.push_back("tl.from(\"#tab-presenter\",{opacity:0,y:-16,duration:0.5}," +
                at(marks.side_start, 0.3) + ");");
  out.push_back("tl.from(\"#tab-slides\",{opacity:0,y:-16,duration:0.5}," +
                at(marks.side_start, 0.4) + ");");

  for (const SlideClip& clip : clips) {
    out.push_back(
        "tl.fromTo(\"#" + clip.id +
        "\",{opacity:0,scale:1.02},{opacity:1,scale:1,duration:0.5,ease:\"power2.out\"}," +
        format_seconds(clip.start) + ");");
    // A clip other than the last fades out at its end, while the next clip fades in at the same
    // time.
    if (!clip.is_last) {
      out.push_back("tl.to(\"#" + clip.id + "\",{opacity:0,duration:0.5,ease:\"power1.inOut\"}," +
                    format_seconds(clip.end) + ");");
    }
  }
  // The last clip instead fades out 0.4 s before side_end and is then held at opacity 0.
  if (!clips.empty()) {
    const std::string& last = clips.back().id;
    out.push_back("tl.to(\"#" + last + "\",{opacity:0,duration:0.4,ease:\"power1.in\"}," +
                  at(marks.side_end, -0.4) + ");");
    out.push_back("tl.set(\"#" + last + "\",{opacity:0}," + side_end + ");");
  }
  out.push_back("tl.to(\"#chrome-side\",{opacity:0,duration:0.4,ease:\"power1.in\"}," +
                at(marks.side_end, -0.4) + ");");
  out.push_back("tl.set(\"#chrome-side\",{opacity:0}," + side_end + ");");

  out.push_back("tl.from(\"#th-out\",{opacity:0,duration:0.6,ease:\"power2.out\"}," + side_end +
                ");");
  out.push_back("tl.from(\"#chrome-out .frame\",{opacity:0,duration:0.6}," +
                at(marks.side_end, 0.2) + ");");
  out.push_back("tl.from(\"#out-cap\",{opacity:0,y:40,duration:0.8,ease:\"power3.out\"}," +
                at(marks.side_end, 0.5) + ");");
  // Mirrors the opener's zoom, starting 0.6 s into the outro and lasting one second less than the
  // outro.
  out.push_back("tl.to(\"#th-out\",{scale:1.03,duration:" +
                format_seconds(round_millis(marks.total - marks.side_end - 1)) +
                ",ease:\"sine.inOut\"}," + at(marks.side_end, 0.6) + ");");
  return out;
}

}  // namespace vt
