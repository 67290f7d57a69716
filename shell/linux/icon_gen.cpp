// Writes the packaging icons from the application's icon drawing into a folder:
//   vt_icon_gen <folder>
// 32x32.png, 128x128.png, 128x128@2x.png (256 pixels) and icon.ico, whose images are PNGs of
// 32, 16, 24, 48, 64 and 256 pixels in that order.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "shell/linux/app_icon.h"

namespace {

struct PngFile {
  const char* name;
  int size;
};
// The @2x file is the 128 icon at double density, so it is drawn at 256 pixels.
constexpr PngFile kPngFiles[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
// The icon file stores its images in this order, 32 first.
constexpr int kIcoSizes[] = {32, 16, 24, 48, 64, 256};

// libpng write callback: each encoded chunk is appended to the std::string registered with
// png_set_write_fn, so the whole PNG builds up in memory.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// The drawing as an 8-bit RGBA PNG (cairo itself writes opaque pictures as RGB).
bool png_bytes(int size, std::string& out) {
  cairo_surface_t* surface = vt::shell::draw_app_icon(size);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    // Rows are addressed by stride, which may be larger than size * 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      std::uint32_t p = row[x];  // premultiplied ARGB; the drawing is opaque
      unsigned char* o = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      // Shifting the 32-bit word instead of reading bytes keeps the channel order independent of
      // byte order; with alpha at 255, premultiplication leaves the colours unchanged. For
      // example, p = 0xFF336699 gives R 0x33, G 0x66, B 0x99 and A 0xFF.
      o[0] = static_cast<unsigned char>(p >> 16);
      o[1] = static_cast<unsigned char>(p >> 8);
      o[2] = static_cast<unsigned char>(p);
      o[3] = static_cast<unsigned char>(p >> 24);
    }
  }
  // The pixels now live in rgba, so the surface is no longer needed.
  cairo_surface_destroy(surface);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng jumps back here if encoding fails later, and this branch then returns false.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // rgba rows are packed with no padding, so row y starts at y * size * 4.
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<std::size_t>(y) * size * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Little-endian, as the icon format requires: put16(out, 256) writes 0x00, then 0x01.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// An icon file whose images are stored as PNG (a 256-pixel side is written as 0).
std::string ico_bytes(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  // Icon directory header: reserved 0, type 1 for an icon, then the image count.
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image; with six images the
  // first PNG begins at 6 + 96 = 102.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, png] : images) {
    // Width and height get one byte each, so 256 cannot be stored and is written as 0.
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);   // colour planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(png.size()));
    put32(out, offset);
    // Each image starts where the previous one ended, in the same order as the entries.
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream failed, so this catches it as well as a failed write.
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage; 1 means drawing or writing failed.
  if (argc != 2) {
    std::cerr << "usage: vt_icon_gen <folder>\n";
    return 2;
  }
  std::string folder = argv[1];
  for (const auto& f : kPngFiles) {
    std::string png;
    // Stops at the first failure; files already written stay in place.
    if (!png_bytes(f.size, png) || !write(folder + "/" + f.name, png)) {
      std::cerr << "cannot write " << folder << "/" << f.name << "\n";
      return 1;
    }
  }
  std::vector<std::pair<int, std::string>> images;
  // Every icon image is drawn before anything is written, so a drawing failure leaves no icon.ico.
  for (int size : kIcoSizes) {
    std::string png;
    if (!png_bytes(size, png)) {
      std::cerr << "cannot draw the " << size << "-pixel icon\n";
      return 1;
    }
    images.emplace_back(size, std::move(png));
  }
  if (!write(folder + "/icon.ico", ico_bytes(images))) {
    std::cerr << "cannot write " << folder << "/icon.ico\n";
    return 1;
  }
  return 0;
}
