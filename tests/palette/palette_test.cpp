/*
 * sample_palette reads PNG slides written to a temporary folder and picks a light or dark
 * background from the commonest quantised colour of each image's border. It picks an accent from
 * saturated sampled pixels, with a fallback accent and fixed companion colours when none qualify.
 * The helpers build solid images, overwrite single pixels by row-major index and write them as
 * PNGs. The rule tests then check each piece on its own: channel quantisation, candidate
 * selection, border order, contrast adjustment, HSL conversion and hex output.
 */
#include "pipeline/palette/palette.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Appends w * h pixels of three bytes each in R, G, B order. The product is taken in size_t so
// that large sizes do not wrap in 32-bit arithmetic.
image::RgbImage filled(uint32_t w, uint32_t h, Rgb c) {
  image::RgbImage img{w, h, {}};
  for (size_t i = 0; i < size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), {c.r, c.g, c.b});
  return img;
}

// The index counts pixels in row-major order, so its bytes start at index * 3. The pixel must
// already exist, because this writes in place.
void put(image::RgbImage& img, size_t index, Rgb c) {
  img.pixels[index * 3] = c.r;
  img.pixels[index * 3 + 1] = c.g;
  img.pixels[index * 3 + 2] = c.b;
}

// Uses EXPECT rather than ASSERT, so a failed write is recorded but the path is still returned to
// the caller.
fs::path write_slide(const test::TempDir& dir, const std::string& name,
                     const image::RgbImage& img) {
  fs::path p = dir / name;
  EXPECT_TRUE(image::write_png(p, img));
  return p;
}

// Pure white and pure black are grey, so no pixel qualifies as an accent candidate. The accent
// falls back, and the other fields depend only on the background kind.
TEST(SamplePalette, PlainDecksGiveTheFallbackAccentAndTheirCompanions) {
  test::TempDir dir;
  const struct {
    Rgb colour;
    Palette expected;
  } cases[] = {
      {{255, 255, 255}, {"light", "#76b900", "#181b12", "#ebeee6", "#83cd00", "#a1a79b"}},
      {{0, 0, 0}, {"dark", "#76b900", "#edeeeb", "#16190f", "#182600", "#23241e"}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> slides;
    for (int i = 0; i < 3; ++i) {
      // The red value is part of the file name, so the white and black cases write separate files
      // in the shared folder.
      slides.push_back(
          write_slide(dir, "s" + std::to_string(c.colour.r) + "-" + std::to_string(i) + ".png",
                      filled(640, 360, c.colour)));
    }
    auto palette = sample_palette(slides);
    ASSERT_TRUE(palette) << palette.error().text();
    EXPECT_EQ(*palette, c.expected) << int(c.colour.r);
  }
}

TEST(SamplePalette, AccentIsTheFirstColourOfTheGroupWithTheLargestSaturationSum) {
  // Sampled pixels are 0, 7, 14, ... in row order of the 160 x 90 image.
  const struct {
    const char* what;
    std::vector<Rgb> candidates;
    std::string accent;
  } cases[] = {
      // Both in group (3, 0, 1): the first found wins, not the most saturated.
      {"same group", {{120, 30, 40}, {127, 0, 33}}, "#781e28"},
      // Two candidates of S 0.6 outweigh one of S 1.0 in another group.
      {"sum decides", {{0, 0, 200}, {120, 30, 40}, {120, 30, 40}}, "#781e28"},
      {"single", {{0, 0, 200}}, "#0000c8"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    image::RgbImage img = filled(160, 90, {255, 255, 255});
    // Putting candidate i at pixel i * 7 places each on a sampled pixel, in the order the sampler
    // meets them.
    for (size_t i = 0; i < c.candidates.size(); ++i) put(img, i * 7, c.candidates[i]);
    auto palette = sample_palette({write_slide(dir, std::string(c.what) + ".png", img)});
    ASSERT_TRUE(palette) << palette.error().text();
    EXPECT_EQ(palette->accent, c.accent) << c.what;
    EXPECT_EQ(palette->slide_bg, "light");
  }
}

TEST(SamplePalette, BackgroundIsTheCommonestBucketOfTheBorder) {
  test::TempDir dir;
  image::RgbImage img = filled(160, 90, {250, 250, 250});
  // A dark frame on the border only: the centre's white never counts.
  for (uint32_t x = 0; x < 160; ++x) {
    // Top row at indices x, bottom row at 89 * 160 + x; the left and right columns follow at y *
    // 160 and y * 160 + 159.
    put(img, x, {30, 30, 30});
    put(img, 89 * 160 + x, {30, 30, 30});
  }
  for (uint32_t y = 0; y < 90; ++y) {
    put(img, y * 160, {30, 30, 30});
    put(img, y * 160 + 159, {30, 30, 30});
  }
  auto palette = sample_palette({write_slide(dir, "frame.png", img)});
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->slide_bg, "dark");
}

TEST(SamplePalette, OnlyTheFirstTwentySlidesAreOpened) {
  test::TempDir dir;
  const fs::path white = write_slide(dir, "white.png", filled(320, 180, {255, 255, 255}));
  // Index 20 is the 21st slide, past the first twenty, so its missing file is never opened. Index
  // 2 is opened, and the OS error text comes back.
  for (size_t missing : {20u, 2u}) {
    std::vector<fs::path> slides(25, white);
    slides[missing] = dir / "absent.png";
    auto palette = sample_palette(slides);
    if (missing >= 20) {
      EXPECT_TRUE(palette) << palette.error().text();
    } else {
      ASSERT_FALSE(palette);
      EXPECT_EQ(palette.error().text(), "No such file or directory (os error 2)");
    }
  }
  auto empty = sample_palette({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "no slide PNGs to sample");
  // Bytes that do not decode as a PNG also make sampling fail.
  dir.write("broken.png", "garbage");
  EXPECT_FALSE(sample_palette({dir / "broken.png"}));
}

// Each channel is floored to a multiple of 24. For example, 47 gives 24, and 255 gives 240 because
// 255 / 24 is 10 remainder 15.
TEST(PaletteRules, QuantisationAndCandidateBounds) {
  const std::pair<uint8_t, uint8_t> buckets[] = {{0, 0},   {23, 0},    {24, 24},   {47, 24},
                                                 {48, 48}, {239, 216}, {240, 240}, {255, 240}};
  for (auto [in, out] : buckets) EXPECT_EQ(quantise_channel(in), out) << int(in);

  // Worked example for {120, 30, 40}: max is 0.4706 and min is 0.1176, so L is 0.294. S is then
  // 0.353 / 0.588 = 0.6. The lightness 0.2 and saturation 0.35 boundary cases are rejected, so
  // both bounds are strict.
  const struct {
    Rgb colour;
    std::optional<double> saturation;
  } candidates[] = {
      {{120, 30, 40}, 0.6},
      {{127, 0, 33}, 1.0},
      {{102, 0, 0}, std::nullopt},      // lightness exactly 0.2
      {{108, 52, 52}, std::nullopt},    // saturation exactly 0.35
      {{177, 93, 93}, std::nullopt},    // saturation exactly 0.35 above half lightness
      {{128, 128, 128}, std::nullopt},  // grey
      {{255, 200, 200}, std::nullopt},  // too light
  };
  for (const auto& c : candidates) {
    auto s = candidate_saturation(c.colour);
    ASSERT_EQ(s.has_value(), c.saturation.has_value()) << hex_colour(c.colour);
    if (s) {
      EXPECT_NEAR(*s, *c.saturation, 1e-12);
    }
  }
}

// The red channel holds each pixel's index. In a 3 x 2 image every pixel lies on the border, and
// the sequence has 2 * 3 + 2 * 2 = 10 entries.
TEST(PaletteRules, BorderRingOrder) {
  image::RgbImage img{3, 2, {}};
  for (uint8_t i = 0; i < 6; ++i) img.pixels.insert(img.pixels.end(), {i, 0, 0});
  std::vector<uint8_t> order;
  for (Rgb p : border_pixels(img)) order.push_back(p.r);
  // Top row, bottom row, left column, right column; corners twice.
  EXPECT_EQ(order, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0, 3, 2, 5}));
}

TEST(PaletteRules, EnsureContrastMovesLightnessAwayFromTheBackground) {
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  const struct {
    const char* what;
    Rgb colour, background;
    int steps;
    double step;
    Rgb expected;
  } cases[] = {
      {"already enough", {20, 20, 20}, white, 24, 0.04, {20, 20, 20}},
      {"no steps", {250, 250, 250}, white, 0, 0.04, {250, 250, 250}},
      {"one step darker, still short", {250, 250, 250}, white, 1, 0.04, {239, 239, 239}},
      {"one step lighter, still short", {5, 5, 5}, black, 1, 0.03, {12, 12, 12}},
      {"never below 0.05", {200, 200, 200}, white, 1, 0.9, {12, 12, 12}},
      {"never above 0.95", {30, 30, 30}, black, 1, 0.9, {242, 242, 242}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ensure_contrast(c.colour, c.background, c.steps, c.step), c.expected) << c.what;
  }
  // With enough steps the ratio reaches 4.5 and the loop stops there.
  Rgb dark = ensure_contrast({250, 250, 250}, white, 24, 0.04);
  // The contrast ratio is (lighter luminance + 0.05) / (darker luminance + 0.05), with white as
  // the lighter colour here.
  double ya = luminance(dark) + 0.05, yb = luminance(white) + 0.05;
  EXPECT_GE(yb / ya, 4.5);
  Rgb one_less = ensure_contrast({250, 250, 250}, white, 23, 0.04);
  // With one step fewer, the result either stopped at the same colour or is still lighter. So the
  // loop never overshoots past the first step that reaches 4.5.
  EXPECT_TRUE(one_less == dark || luminance(one_less) > luminance(dark));
}

TEST(PaletteRules, HslConversionsAndHex) {
  // All inputs and outputs are fractions in [0, 1], and hue is a fraction of a full turn.
  Hsl red = rgb_to_hsl(1, 0, 0);
  EXPECT_DOUBLE_EQ(red.h, 0);
  EXPECT_DOUBLE_EQ(red.s, 1);
  EXPECT_DOUBLE_EQ(red.l, 0.5);
  Hsl blue = rgb_to_hsl(0, 0, 1);
  EXPECT_NEAR(blue.h, 2.0 / 3.0, 1e-15);
  Hsl magenta_red = rgb_to_hsl(1, 0, 0.5);  // negative raw hue wraps into [0, 1)
  EXPECT_NEAR(magenta_red.h, 1 - 1.0 / 12.0, 1e-15);
  // hsl_to_rgb takes the second argument as lightness and the third as saturation. So (2/3, 0.5,
  // 1) gives full blue, and (0.3, 0.4, 0) gives grey at 0.4 * 255 = 102.
  EXPECT_EQ(from_fractions(hsl_to_rgb(2.0 / 3.0, 0.5, 1)), (Rgb{0, 0, 255}));
  EXPECT_EQ(from_fractions(hsl_to_rgb(0.3, 0.4, 0)), (Rgb{102, 102, 102}));
  EXPECT_EQ(hex_colour({118, 185, 0}), "#76b900");
}

}  // namespace
}  // namespace vt
