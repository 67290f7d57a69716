#include "pipeline/slides/image.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace vt::image {
namespace {

RgbImage grey_image(uint32_t w, uint32_t h, std::vector<uint8_t> values) {
  RgbImage img{w, h, {}};
  for (uint8_t v : values) img.pixels.insert(img.pixels.end(), {v, v, v});
  return img;
}

std::vector<uint8_t> red_channel(const RgbImage& img) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < img.pixels.size(); i += 3) out.push_back(img.pixels[i]);
  return out;
}

// Expected values worked out by hand from the filter's definition: weights 1 - |x| scaled by
// the ratio, normalised, vertical pass first, rounding half away from zero.
TEST(ResizeTriangle, MatchesHandComputedValues) {
  const struct {
    const char* what;
    RgbImage source;
    uint32_t w, h;
    std::vector<uint8_t> expected;
  } cases[] = {
      // Downscale 4 -> 2: taps 3/7 3/7 1/7 and 1/7 3/7 3/7.
      {"down", grey_image(4, 1, {0, 100, 200, 255}), 2, 1, {71, 209}},
      // Upscale 2 -> 4: 1, 0.75/0.25, 0.25/0.75, 1.
      {"up", grey_image(2, 1, {0, 200}), 4, 1, {0, 50, 150, 200}},
      // Halves round away from zero (0.5 -> 1, 1.5 -> 2).
      {"halves", grey_image(2, 1, {0, 2}), 4, 1, {0, 1, 2, 2}},
      // The same filter along the height.
      {"vertical", grey_image(1, 4, {0, 100, 200, 255}), 1, 2, {71, 209}},
      // Both axes: 10x + 50y reduced 4x4 -> 2x2.
      {"both",
       grey_image(4, 4, {0, 10, 20, 30, 50, 60, 70, 80, 100, 110, 120, 130, 150, 160, 170, 180}),
       2,
       2,
       {43, 59, 121, 137}},
      // A uniform colour stays exactly that colour.
      {"uniform", grey_image(5, 3, std::vector<uint8_t>(15, 37)), 2, 7,
       std::vector<uint8_t>(14, 37)},
  };
  for (const auto& c : cases) {
    RgbImage out = resize_triangle(c.source, c.w, c.h);
    EXPECT_EQ(out.width, c.w) << c.what;
    EXPECT_EQ(out.height, c.h) << c.what;
    EXPECT_EQ(red_channel(out), c.expected) << c.what;
  }
  // An unchanged size is a copy.
  RgbImage same = grey_image(2, 1, {9, 99});
  EXPECT_EQ(resize_triangle(same, 2, 1), same);
}

TEST(FitSize, KeepsTheAspectRatio) {
  const struct {
    uint32_t w, h, max_w, max_h, out_w, out_h;
  } cases[] = {
      {2800, 1575, 768, 1575, 768, 432},
      {1979, 2800, 768, 2800, 768, 1087},
      {769, 100, 768, 100, 768, 100},
      {5000, 1, 768, 1, 768, 1},  // never below one pixel
  };
  for (const auto& c : cases) {
    auto [w, h] = fit_size(c.w, c.h, c.max_w, c.max_h);
    EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
  }
}

TEST(Png, RoundTripsAndReportsBadInput) {
  test::TempDir dir;
  RgbImage img = grey_image(3, 2, {0, 50, 100, 150, 200, 250});
  img.pixels[0] = 255;  // not grey: keeps channel order visible
  ASSERT_TRUE(write_png(dir / "a.png", img));
  auto back = open_rgb(dir / "a.png");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, img);

  auto memory = encode_png(img);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->substr(1, 3), "PNG");
  auto decoded = decode_png(*memory);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, img);

  // RGBA rows with a wider stride: alpha dropped.
  std::vector<uint8_t> rgba = {1, 2, 3, 9, 4, 5, 6, 9, 0, 0, 7, 8, 9, 9, 10, 11, 12, 9, 0, 0};
  ASSERT_TRUE(write_png_rgba(dir / "b.png", 2, 2, rgba.data(), 10));
  auto b = open_rgb(dir / "b.png");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  auto missing = open_rgb(dir / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  dir.write("bad.png", "not a png at all");
  EXPECT_FALSE(open_rgb(dir / "bad.png"));
  dir.write("truncated.png", memory->substr(0, memory->size() / 2));
  EXPECT_FALSE(open_rgb(dir / "truncated.png"));
  dir.write("photo.jpg", *memory);
  EXPECT_FALSE(open_rgb(dir / "photo.jpg"));
  EXPECT_TRUE(open_rgb(dir.write("UPPER.PNG", *memory)));

  auto unwritable = write_png(dir / "no-folder" / "x.png", img);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vt::image
