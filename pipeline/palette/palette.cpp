/*
 * Derives a deck colour scheme from rendered slides. sample_palette shrinks each slide and feeds
 * it to one PaletteSampler, whose add_slide accumulates, across calls, a histogram of quantised
 * border colours and per-group saturation sums of vivid mid-lightness pixels. palette() then picks
 * the busiest border bucket as background, which decides dark or light, and the strongest group as
 * accent. The accent's hue tints a chrome colour, against which ensure_contrast pushes the text
 * and grey colours.
 */
#include "pipeline/palette/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr size_t kMaxSlides = 20;
constexpr uint32_t kSampleWidth = 160;
constexpr uint32_t kSampleHeight = 90;
constexpr size_t kBackgroundSamples = 200;  // ring length / this = ring step
constexpr size_t kAccentStep = 7;
constexpr double kMinLightness = 0.2;
constexpr double kMaxLightness = 0.75;
constexpr double kMinSaturation = 0.35;
constexpr uint8_t kQuantum = 24;
constexpr Rgb kFallbackAccent{118, 185, 0};
constexpr Rgb kEmptyBackground{255, 255, 255};
constexpr double kDarkBelow = 0.5;
constexpr double kTargetContrast = 4.5;

struct Companions {
  double chrome_l, chrome_s;
  Rgb ink, grey_start;
};
constexpr Companions kDarkSlides{0.93, 0.10, {22, 25, 15}, {92, 99, 86}};
constexpr Companions kLightSlides{0.09, 0.20, {235, 238, 230}, {154, 160, 147}};

constexpr int kAccentTextSteps = 24;
constexpr double kAccentTextStep = 0.04;
constexpr int kGreySteps = 20;
constexpr double kGreyStep = 0.03;

// fmod keeps the sign of its argument, so -0.25 becomes 0.75.
double unit_fraction(double t) {
  t = std::fmod(t, 1.0);
  if (t < 0) t += 1.0;
  return t;
}

double fraction(uint8_t c) {
  return double(c) / 255.0;
}

// Base-11 digits r, g, b: a pixel (250, 250, 250) lands in 10*121 + 10*11 + 10 = 1330, the last of
// 1331 buckets.
size_t bucket_index(uint8_t r, uint8_t g, uint8_t b) {
  return size_t(r / kQuantum) * 121 + size_t(g / kQuantum) * 11 + size_t(b / kQuantum);
}

// Top three bits per channel give 512 groups; (200, 40, 40) maps to 6<<6 | 1<<3 | 1 = 393.
size_t group_index(uint8_t r, uint8_t g, uint8_t b) {
  return (size_t(r >> 5) << 6) | (size_t(g >> 5) << 3) | size_t(b >> 5);
}

double hsl_channel(double p, double q, double t) {
  t = unit_fraction(t);
  if (t < 1.0 / 6.0) return ((q - p) * t) * 6.0 + p;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return ((2.0 / 3.0 - t) * (q - p)) * 6.0 + p;
  return p;
}

}  // namespace

double luminance(Rgb c) {
  return (fraction(c.g) * 0.7152 + fraction(c.r) * 0.2126) + fraction(c.b) * 0.0722;
}

Hsl rgb_to_hsl(double r, double g, double b) {
  double max = std::max({r, g, b});
  double min = std::min({r, g, b});
  double d = max - min;
  Hsl out;
  out.l = (min + max) * 0.5;
  // Greys keep h and s at zero, which also keeps the divisions below away from a zero d.
  if (std::fabs(d) < kEpsilon) return out;
  out.s = out.l <= 0.5 ? d / (min + max) : d / ((2.0 - max) - min);
  double rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
  double h;
  // The maximum channel picks the formula; pure green gives h = (1 + 2) - 1 = 2, so hue 1/3.
  if (std::fabs(r - max) < kEpsilon) {
    h = bc - gc;
  } else if (std::fabs(g - max) < kEpsilon) {
    h = (rc + 2.0) - bc;
  } else {
    h = (gc + 4.0) - rc;
  }
  out.h = unit_fraction(h / 6.0);
  return out;
}

std::array<double, 3> hsl_to_rgb(double h, double l, double s) {
  if (s == 0.0) return {l, l, l};
  double q = l <= 0.5 ? (s + 1.0) * l : (l + s) - s * l;
  double p = (l + l) - q;
  return {hsl_channel(p, q, h + 1.0 / 3.0), hsl_channel(p, q, h), hsl_channel(p, q, h - 1.0 / 3.0)};
}

Rgb from_fractions(const std::array<double, 3>& f) {
  // Truncation, not rounding: 0.5 becomes 127, and out-of-range fractions clamp to 0 or 255.
  auto channel = [](double v) { return uint8_t(std::clamp(std::trunc(v * 255.0), 0.0, 255.0)); };
  return {channel(f[0]), channel(f[1]), channel(f[2])};
}

std::vector<Rgb> border_pixels(const image::RgbImage& img) {
  std::vector<Rgb> ring;
  if (img.width == 0 || img.height == 0) return ring;
  // Corners appear twice, once per row pass and once per column pass.
  ring.reserve(2 * (size_t(img.width) + img.height));
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = img.pixels.data() + (size_t(y) * img.width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  for (uint32_t x = 0; x < img.width; ++x) ring.push_back(at(x, 0));
  for (uint32_t x = 0; x < img.width; ++x) ring.push_back(at(x, img.height - 1));
  for (uint32_t y = 0; y < img.height; ++y) ring.push_back(at(0, y));
  for (uint32_t y = 0; y < img.height; ++y) ring.push_back(at(img.width - 1, y));
  return ring;
}

uint8_t quantise_channel(uint8_t value) {
  return uint8_t(value / kQuantum * kQuantum);
}

std::optional<double> candidate_saturation(Rgb c) {
  double r = fraction(c.r), g = fraction(c.g), b = fraction(c.b);
  double max = std::max({r, g, b});
  double min = std::min({r, g, b});
  double d = max - min;
  if (std::fabs(d) < kEpsilon) return std::nullopt;
  double l = (min + max) * 0.5;
  if (!(l > kMinLightness && l < kMaxLightness)) return std::nullopt;
  double s = l <= 0.5 ? d / (min + max) : d / ((2.0 - max) - min);
  if (!(s > kMinSaturation)) return std::nullopt;
  return s;
}

Rgb ensure_contrast(Rgb colour, Rgb background, int steps, double step) {
  if (steps == 0) return colour;
  double yb = luminance(background);
  // At most `steps` adjustments are made, and the colour after the last one is returned without a
  // further ratio check.
  for (int i = 0; i < steps; ++i) {
    double ya = luminance(colour);
    double ratio = std::max(ya + 0.05, yb + 0.05) / std::min(ya + 0.05, yb + 0.05);
    if (ratio >= kTargetContrast) break;
    Hsl hsl = rgb_to_hsl(fraction(colour.r), fraction(colour.g), fraction(colour.b));
    // A background with luminance above 0.5 darkens the colour, otherwise it is lightened, within
    // 0.05 to 0.95, with hue and saturation kept.
    double lightness = yb > 0.5 ? std::max(hsl.l - step, 0.05) : std::min(hsl.l + step, 0.95);
    colour = from_fractions(hsl_to_rgb(hsl.h, lightness, hsl.s));
  }
  return colour;
}

std::string hex_colour(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

void PaletteSampler::add_slide(const image::RgbImage& small) {
  std::vector<Rgb> ring = border_pixels(small);
  // A 160 x 90 slide has a 500-pixel ring, so the step is 2 and 250 samples are taken; a ring
  // under 200 pixels is sampled in full.
  size_t step = std::max<size_t>(ring.size() / kBackgroundSamples, 1);
  for (size_t i = 0; i < ring.size(); i += step) {
    ++histogram_[bucket_index(ring[i].r, ring[i].g, ring[i].b)];
    any_sample_ = true;
  }
  size_t count = size_t(small.width) * small.height;
  // Every seventh pixel in row-major order, so a 160 x 90 slide contributes at most 2058
  // candidates.
  for (size_t i = 0; i < count; i += kAccentStep) {
    const uint8_t* p = small.pixels.data() + i * 3;
    Rgb c{p[0], p[1], p[2]};
    std::optional<double> s = candidate_saturation(c);
    if (!s) continue;
    size_t group = group_index(c.r, c.g, c.b);
    group_sums_[group] += *s;
    // Only the first qualifying pixel of a group, across all slides fed so far, is kept as its
    // representative colour.
    if (!group_seen_[group]) {
      group_seen_[group] = true;
      group_first_[group] = c;
    }
    any_candidate_ = true;
  }
}

Palette PaletteSampler::palette() const {
  Rgb background = kEmptyBackground;
  if (any_sample_) {
    size_t best = 0;
    for (size_t i = 1; i < histogram_.size(); ++i) {
      if (histogram_[i] > histogram_[best]) best = i;
    }
    // Maps the bucket back to each channel's lower bound: bucket 1330 gives (240, 240, 240),
    // luminance about 0.94, so the slides count as light.
    background = {uint8_t(best / 121 * kQuantum), uint8_t(best / 11 % 11 * kQuantum),
                  uint8_t(best % 11 * kQuantum)};
  }
  bool dark = luminance(background) < kDarkBelow;

  Rgb accent = kFallbackAccent;
  if (any_candidate_) {
    std::optional<size_t> best;
    for (size_t g = 0; g < group_sums_.size(); ++g) {
      // The largest summed saturation wins, with ties going to the lower index; any_candidate_
      // guarantees that best gets set.
      if (group_seen_[g] && (!best || group_sums_[g] > group_sums_[*best])) best = g;
    }
    accent = group_first_[*best];
  }
  double hue = rgb_to_hsl(fraction(accent.r), fraction(accent.g), fraction(accent.b)).h;

  // Dark slides get a light chrome (lightness 0.93) with dark ink, and light slides the reverse;
  // only the accent's hue carries over.
  const Companions& c = dark ? kDarkSlides : kLightSlides;
  Rgb chrome = from_fractions(hsl_to_rgb(hue, c.chrome_l, c.chrome_s));
  Rgb accent_text = ensure_contrast(accent, chrome, kAccentTextSteps, kAccentTextStep);
  Rgb grey = ensure_contrast(c.grey_start, chrome, kGreySteps, kGreyStep);

  return Palette{dark ? "dark" : "light", hex_colour(accent),      hex_colour(chrome),
                 hex_colour(c.ink),       hex_colour(accent_text), hex_colour(grey)};
}

Result<Palette> sample_palette(const std::vector<std::filesystem::path>& slide_pngs) {
  if (slide_pngs.empty()) return Error("no slide PNGs to sample");
  PaletteSampler sampler;
  size_t count = std::min(slide_pngs.size(), kMaxSlides);
  for (size_t i = 0; i < count; ++i) {
    VT_ASSIGN_OR_RETURN(image::RgbImage full, image::open_rgb(slide_pngs[i]));
    sampler.add_slide(image::resize_triangle(full, kSampleWidth, kSampleHeight));
  }
  return sampler.palette();
}

}  // namespace vt
