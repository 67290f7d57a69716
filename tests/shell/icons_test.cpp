// The committed packaging icons: their formats and sizes, and that they show the window
// icon's drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "shell/linux/app_icon.h"

namespace {

// VT_ICONS_DIR must be defined as a string when this file is compiled; every icon path below is
// built on it.
const std::string kIcons = VT_ICONS_DIR;

// A missing file reads as an empty string, which png_info refuses through its size check and the
// ICO tests refuse through ASSERT_GE.
std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads four bytes big-endian, the byte order of PNG header fields: 00 00 00 20 gives 32. It does
// no bounds check; png_info checks the length first.
std::uint32_t be32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Reads `bytes` bytes little-endian, the ICO byte order, working from the last byte down: 20 01
// gives 0x0120, which is 288.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

struct PngInfo {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
};

// Reads the signature and the header chunk.
PngInfo png_info(const std::string& bytes) {
  PngInfo info;
  // The 33 bytes cover the 8-byte signature, the 4-byte length, the 'IHDR' type, its 13 data bytes
  // and a 4-byte checksum. Width and height follow the type at 16 and 20; depth and colour type
  // sit at 24 and 25.
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return info;
  if (bytes.compare(12, 4, "IHDR") != 0) return info;
  info.ok = true;
  info.width = be32(bytes, 16);
  info.height = be32(bytes, 20);
  info.bit_depth = static_cast<unsigned char>(bytes[24]);
  info.colour_type = static_cast<unsigned char>(bytes[25]);
  return info;
}

TEST(PackagingIcons, PngFilesAreRgbaOfTheirSizes) {
  const struct {
    const char* file;
    std::uint32_t size;
  } cases[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto info = png_info(read_all(kIcons + "/" + c.file));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.width, c.size);
    EXPECT_EQ(info.height, c.size);
    EXPECT_EQ(info.bit_depth, 8);
    EXPECT_EQ(info.colour_type, 6);  // RGBA
  }
}

// A 6-byte header (reserved 0, type, count) is followed by one 16-byte entry per image. Each entry
// holds width and height bytes, bits per pixel at +6, data length at +8 and data offset at +12.
// The third entry, for example, starts at 6 + 16 * 2 = 38.
TEST(PackagingIcons, IcoHoldsSixPngImagesInTheProgramIconsOrder) {
  std::string ico = read_all(kIcons + "/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(le(ico, 4, 2), 6u);
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    // A size byte cannot hold 256, so 256 is stored as 0.
    std::uint32_t side = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(le(ico, entry, 1), side);
    EXPECT_EQ(le(ico, entry + 1, 1), side);
    EXPECT_EQ(le(ico, entry + 6, 2), 32u);
    std::uint32_t length = le(ico, entry + 8, 4);
    std::uint32_t offset = le(ico, entry + 12, 4);
    // The sum is taken in size_t, so a large offset and length cannot wrap in 32 bits and slip
    // past the check.
    ASSERT_LE(static_cast<std::size_t>(offset) + length, ico.size());
    auto info = png_info(ico.substr(offset, length));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.width, sizes[i]);
    EXPECT_EQ(info.height, sizes[i]);
    EXPECT_EQ(info.colour_type, 6);
  }
}

// The window carries its icon in every size the packaging icons have.
TEST(PackagingIcons, TheWindowCarriesEverySizeOfThePackagingIcons) {
  // The packaged sizes are the union of the three PNG widths {32, 128, 256} and the ICO entries
  // {32, 16, 24, 48, 64, 256}, which gives {16, 24, 32, 48, 64, 128, 256}. The window's sizes must
  // be exactly this set, no more and no fewer.
  std::set<std::uint32_t> packaged;
  for (const char* file : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
    packaged.insert(png_info(read_all(kIcons + "/" + file)).width);
  }
  std::string ico = read_all(kIcons + "/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  for (std::uint32_t i = 0; i < le(ico, 4, 2); ++i) {
    std::uint32_t side = le(ico, 6 + 16 * i, 1);
    packaged.insert(side == 0 ? 256 : side);
  }
  std::set<std::uint32_t> window;
  for (int size : vt::shell::kWindowIconSizes) {
    window.insert(static_cast<std::uint32_t>(size));
    // Each drawn surface is the caller's to destroy.
    cairo_surface_t* drawn = vt::shell::draw_app_icon(size);
    EXPECT_EQ(cairo_image_surface_get_width(drawn), size);
    cairo_surface_destroy(drawn);
  }
  EXPECT_EQ(window, packaged);
}

// The 32-pixel file is the window icon: same pixels as the drawing, fully opaque, the accent
// colour in the corners and white letters in the middle.
TEST(PackagingIcons, ThirtyTwoPixelFileIsTheWindowIconsDrawing) {
  cairo_surface_t* file = cairo_image_surface_create_from_png((kIcons + "/32x32.png").c_str());
  // cairo reports a failed load through the surface's status rather than a null pointer, so the
  // status is checked first.
  ASSERT_EQ(cairo_surface_status(file), CAIRO_STATUS_SUCCESS);
  cairo_surface_t* drawn = vt::shell::draw_app_icon(32);
  ASSERT_EQ(cairo_image_surface_get_width(file), 32);
  // Reads one 32-bit word from a row found through the stride, which can exceed the width times
  // four. In cairo's ARGB32 layout, alpha is the top byte and red, green and blue are the lower
  // three.
  auto pixel = [](cairo_surface_t* s, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  };
  int differing = 0, white = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      std::uint32_t p = pixel(file, x, y);
      EXPECT_EQ(p >> 24, 0xffu) << x << "," << y;
      int diff = 0;
      // Compares the three colour bytes one by one and keeps the largest difference. A pixel
      // counts as differing when that difference exceeds 8.
      for (int shift = 0; shift < 24; shift += 8) {
        diff = std::max(diff, std::abs(static_cast<int>((p >> shift) & 0xff) -
                                       static_cast<int>((pixel(drawn, x, y) >> shift) & 0xff)));
      }
      differing += diff > 8;
      white += (p & 0xffffff) == 0xffffff;
    }
  }
  EXPECT_LE(differing, 16);  // font rendering may differ at a few edge pixels between machines
  EXPECT_GT(white, 20);
  EXPECT_EQ(pixel(file, 0, 0) & 0xffffff, 0x3f6b00u);
  EXPECT_EQ(pixel(file, 31, 31) & 0xffffff, 0x3f6b00u);
  cairo_surface_destroy(drawn);
  cairo_surface_destroy(file);
}

}  // namespace
