// The deck's colours, sampled from the rendered slide images.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/records/records.h"
#include "pipeline/slides/image.h"

namespace vt {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Hsl {
  double h = 0, s = 0, l = 0;
};

// Samples at most the first 20 slides of the list (page order).
Result<Palette> sample_palette(const std::vector<std::filesystem::path>& slide_pngs);

// The accumulators of one sampling call, fed one reduced slide (160 x 90) at a time.
class PaletteSampler {
 public:
  void add_slide(const image::RgbImage& small);
  Palette palette() const;

 private:
  static constexpr size_t kBuckets = 11;  // 0, 24, ..., 240 per channel
  std::array<uint64_t, kBuckets * kBuckets * kBuckets> histogram_{};
  std::array<double, 512> group_sums_{};
  std::array<Rgb, 512> group_first_{};
  std::array<bool, 512> group_seen_{};
  bool any_sample_ = false;
  bool any_candidate_ = false;
};

double luminance(Rgb colour);
Hsl rgb_to_hsl(double r, double g, double b);
// Fractions of h (0..1), l and s.
std::array<double, 3> hsl_to_rgb(double h, double l, double s);
Rgb from_fractions(const std::array<double, 3>& fractions);
std::vector<Rgb> border_pixels(const image::RgbImage& image);
uint8_t quantise_channel(uint8_t value);
// The HSL saturation of a pixel that qualifies as an accent candidate, else none.
std::optional<double> candidate_saturation(Rgb colour);
Rgb ensure_contrast(Rgb colour, Rgb background, int steps, double step);
std::string hex_colour(Rgb colour);

}  // namespace vt
