// 8-bit RGB images: PNG decoding and encoding, triangle-filter resizing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/core/error.h"

namespace vt::image {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, 3 bytes per pixel
  bool operator==(const RgbImage&) const = default;
};

// Decodes an image file whose format is taken from its extension (PNG only). Palette, grey,
// 16-bit and alpha images become 8-bit RGB; alpha is dropped, not composed.
Result<RgbImage> open_rgb(const std::filesystem::path& path);
Result<RgbImage> decode_png(std::string_view bytes);

// PNG of colour type 2 (fast deflate, "up" filter).
Result<std::string> encode_png(const RgbImage& image);
Status write_png(const std::filesystem::path& path, const RgbImage& image);
// Same, from rows of `stride` bytes holding 4 bytes per pixel (R, G, B, A); alpha is dropped.
Status write_png_rgba(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      const uint8_t* rows, size_t stride);

// Separable triangle filter to exactly `width` x `height`: vertical pass into floats, then the
// horizontal pass, each channel clamped to 0..255 and rounded half away from zero.
RgbImage resize_triangle(const RgbImage& source, uint32_t width, uint32_t height);

// Size that fits `max_width` x `max_height` keeping the aspect ratio; at least 1 x 1.
std::pair<uint32_t, uint32_t> fit_size(uint32_t width, uint32_t height, uint32_t max_width,
                                       uint32_t max_height);

}  // namespace vt::image
