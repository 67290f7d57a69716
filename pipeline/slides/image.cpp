/*
 * Decodes and encodes PNG through libpng with in-memory input and output, and resizes with a
 * separable triangle filter. libpng reports an error by calling on_png_error, which stores the
 * message in a PngErrorSink and longjmps back to the setjmp in decode_rows or encode_rows. Those
 * helpers then return 0, and the public function destroys the libpng structs and turns the stored
 * text into an Error. Decoding reads through a MemoryReader; encoding appends to a string through
 * a Sink, and the string is written whole. resize_triangle builds normalised taps per axis with
 * axis_taps, applies them vertically into floats, then horizontally into bytes.
 */
#include "pipeline/slides/image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "pipeline/core/fs.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt::image {
namespace {

namespace fs = std::filesystem;

// Largest side accepted when decoding; far above the 2800-pixel slides.
constexpr png_uint_32 kMaxDecodeSide = 16384;
// Slides are mostly flat colour and text: fast deflate with the "up" filter encodes a
// 2800-pixel slide about three times faster than the adaptive default, files about a third
// larger.
constexpr int kPngCompressionLevel = 1;
constexpr int kPngFilters = PNG_FILTER_UP;

// Fixed buffer, so a message longer than 255 characters is cut short by snprintf.
struct PngErrorSink {
  char message[256] = {};
};

// Must not return to libpng: png_longjmp resumes at the setjmp of the running decode_rows or
// encode_rows. A null message becomes "PNG error".
void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop a decode or encode.
void on_png_warning(png_structp, png_const_charp) {}

// pos counts the bytes already handed to libpng and never exceeds size.
struct MemoryReader {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Written as size - pos < length so the check cannot overflow the way pos + length could.
  // png_error does not return, so a short read never reaches memcpy.
  if (reader->size - reader->pos < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, reader->data + reader->pos, length);
  reader->pos += length;
}

// The libpng calls of one decode. Only objects without destructors live in this frame, so the
// error jump back to setjmp skips nothing.
int decode_rows(png_structp png, png_infop info, std::vector<uint8_t>* pixels,
                std::vector<png_bytep>* rows, uint32_t* width, uint32_t* height) {
  // setjmp returns nonzero only when on_png_error jumps back; the decode then reports failure.
  if (setjmp(png_jmpbuf(png))) return 0;
  // Images wider or taller than 16384 pixels fail inside png_read_info with libpng's own message.
  png_set_user_limits(png, kMaxDecodeSide, kMaxDecodeSide);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(png, info, &w, &h, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  // These transforms turn palette, grey, 16-bit and alpha input into 8-bit RGB. For example, a
  // 16-bit grey-alpha pixel becomes three 8-bit bytes.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_strip_alpha(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Lets png_read_image return finished rows for interlaced files, after all passes.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms, each row must be exactly 3 bytes per pixel (300 bytes for w = 100); any
  // other layout is rejected.
  if (png_get_rowbytes(png, info) != size_t(w) * 3) png_error(png, "unsupported PNG layout");
  // pixels is sized before the row pointers are taken, so they stay valid while libpng fills them.
  pixels->resize(size_t(w) * h * 3);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = pixels->data() + size_t(y) * w * 3;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  *width = w;
  *height = h;
  return 1;
}

struct Sink {
  std::string* memory = nullptr;
};

void write_to_sink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->memory->append(reinterpret_cast<const char*>(data), length);
}

// Nothing to flush: the output is a string in memory.
void flush_sink(png_structp) {}

int encode_rows(png_structp png, png_infop info, uint32_t width, uint32_t height, png_bytep* rows,
                bool has_filler) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters);
  // Output is always 8-bit RGB, not interlaced, whatever the input stride.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Tells libpng that each input pixel carries a fourth byte after R, G and B, which it skips.
  // RGBA rows are then stored as RGB.
  if (has_filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return 1;
}

// Encodes rows of RGB (or RGBx when `has_filler`) pixels into the sink.
Status encode(Sink& sink, uint32_t width, uint32_t height, const uint8_t* data, size_t stride,
              bool has_filler) {
  // The sink lives in this frame, not in encode_rows's, so the message outlives the jump.
  PngErrorSink errors;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
  if (!png) return Error("cannot create PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Error("cannot create PNG encoder");
  }
  png_set_write_fn(png, &sink, write_to_sink, flush_sink);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) {
    // Row y starts y * stride bytes in, so padded rows (stride larger than width * 3 or * 4) work.
    // The cast fits libpng's non-const row type.
    rows[y] = const_cast<png_bytep>(data + size_t(y) * stride);
  }
  int ok = encode_rows(png, info, width, height, rows.data(), has_filler);
  // Both structs are destroyed on success and on failure, before the result is built.
  png_destroy_write_struct(&png, &info);
  if (ok) return {};
  return Error(std::string("PNG encoding failed: ") + errors.message);
}

// Encoded in memory, then written whole (write_file): a file cut short never replaces an image,
// and a FIFO or device under the name is never opened.
Status write_file_png(const fs::path& path, uint32_t width, uint32_t height, const uint8_t* data,
                      size_t stride, bool has_filler) {
  std::string bytes;
  Sink sink;
  sink.memory = &bytes;
  VT_TRY(encode(sink, width, height, data, stride, has_filler));
  return write_file(path, bytes);
}

// 1 - |x| inside (-1, 1), 0 outside; for example, 0.25 gives 0.75.
float triangle(float x) {
  float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

// Weights for consecutive source indices starting at left.
struct Taps {
  uint32_t left = 0;
  std::vector<float> weights;
};

// Normalised filter taps of each output index along one axis.
std::vector<Taps> axis_taps(uint32_t source, uint32_t target) {
  // ratio is source over target. sratio is at least 1, so a shrink widens the filter to cover
  // every source pixel, while an enlargement keeps support 1. Example: source 4, target 2 gives
  // ratio 2 and support 2. Output 0 has center 1 and taps 0..2 with weights 0.75, 0.75 and 0.25,
  // normalised to about 0.43, 0.43 and 0.14.
  std::vector<Taps> taps(target);
  float ratio = float(source) / float(target);
  float sratio = ratio < 1.0f ? 1.0f : ratio;
  float support = 1.0f * sratio;
  int64_t last = int64_t(source) - 1;
  for (uint32_t out = 0; out < target; ++out) {
    float center = (float(out) + 0.5f) * ratio;
    // left is clamped into the source, and right is at least left + 1 and at most source, so every
    // output has a tap and no tap reads past the edge.
    int64_t left = std::clamp<int64_t>(int64_t(std::floor(center - support)), 0, last);
    int64_t right =
        std::clamp<int64_t>(int64_t(std::ceil(center + support)), left + 1, int64_t(source));
    // Source pixel i has its centre at i + 0.5, so distances are measured from center - 0.5.
    float origin = center - 0.5f;
    Taps& t = taps[out];
    t.left = uint32_t(left);
    float sum = 0.0f;
    for (int64_t i = left; i < right; ++i) {
      float w = triangle((float(i) - origin) / sratio);
      t.weights.push_back(w);
      sum += w;
    }
    // Weights are normalised to sum to 1, so a flat colour stays the same after resizing.
    for (float& w : t.weights) w /= sum;
  }
  return taps;
}

// Clamped first, then rounded half away from zero: 127.5 gives 128, and -3 gives 0.
uint8_t to_channel(float value) {
  return uint8_t(std::round(std::clamp(value, 0.0f, 255.0f)));
}

}  // namespace

Result<RgbImage> decode_png(std::string_view bytes) {
  PngErrorSink errors;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, on_png_error, on_png_warning);
  if (!png) return Error("cannot create PNG decoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Error("cannot create PNG decoder");
  }
  MemoryReader reader{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  png_set_read_fn(png, &reader, read_from_memory);
  RgbImage image;
  std::vector<png_bytep> rows;
  int ok = decode_rows(png, info, &image.pixels, &rows, &image.width, &image.height);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return Error(std::string("Format error decoding Png: ") + errors.message);
  return image;
}

Result<RgbImage> open_rgb(const fs::path& path) {
  // Only the extension is checked, case-insensitively (".PNG" passes). Other extensions fail
  // before the file is read.
  if (!platform::ascii_iequals(platform::path_to_text(path.extension()), ".png")) {
    return Error("the image format of " + platform::path_to_text(path) + " is not supported");
  }
  VT_ASSIGN_OR_RETURN(std::string bytes, read_file(path));
  return decode_png(bytes);
}

Result<std::string> encode_png(const RgbImage& image) {
  std::string out;
  Sink sink;
  sink.memory = &out;
  VT_TRY(
      encode(sink, image.width, image.height, image.pixels.data(), size_t(image.width) * 3, false));
  return out;
}

Status write_png(const fs::path& path, const RgbImage& image) {
  return write_file_png(path, image.width, image.height, image.pixels.data(),
                        size_t(image.width) * 3, false);
}

Status write_png_rgba(const fs::path& path, uint32_t width, uint32_t height, const uint8_t* rows,
                      size_t stride) {
  // The caller's stride is kept, with has_filler so the fourth byte of each pixel is skipped.
  return write_file_png(path, width, height, rows, stride, true);
}

RgbImage resize_triangle(const RgbImage& source, uint32_t width, uint32_t height) {
  // An unchanged size returns a copy without filtering.
  if (width == source.width && height == source.height) return source;
  const size_t src_row = size_t(source.width) * 3;

  // Vertical pass: source width, target height, unrounded floats.
  std::vector<Taps> vertical = axis_taps(source.height, height);
  // Zero-filled because each output row accumulates weighted source rows. It has source width and
  // target height.
  std::vector<float> columns(src_row * height, 0.0f);
  for (uint32_t y = 0; y < height; ++y) {
    float* acc = columns.data() + size_t(y) * src_row;
    const Taps& taps = vertical[y];
    for (size_t k = 0; k < taps.weights.size(); ++k) {
      // taps.left + k stays below source.height because axis_taps caps right at source.
      const uint8_t* row = source.pixels.data() + size_t(taps.left + k) * src_row;
      const float w = taps.weights[k];
      for (size_t j = 0; j < src_row; ++j) acc[j] += float(row[j]) * w;
    }
  }

  // Horizontal pass: clamp and round into bytes.
  std::vector<Taps> horizontal = axis_taps(source.width, width);
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const float* row = columns.data() + size_t(y) * src_row;
    uint8_t* dst = out.pixels.data() + size_t(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const Taps& taps = horizontal[x];
      float r = 0.0f, g = 0.0f, b = 0.0f;
      for (size_t k = 0; k < taps.weights.size(); ++k) {
        const float* p = row + size_t(taps.left + k) * 3;
        const float w = taps.weights[k];
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
      }
      // Each channel is rounded once, after both passes, which keeps the vertical sums unrounded.
      dst[size_t(x) * 3] = to_channel(r);
      dst[size_t(x) * 3 + 1] = to_channel(g);
      dst[size_t(x) * 3 + 2] = to_channel(b);
    }
  }
  return out;
}

std::pair<uint32_t, uint32_t> fit_size(uint32_t width, uint32_t height, uint32_t max_width,
                                       uint32_t max_height) {
  // The smaller of the two scale factors wins. For example, 4000 x 3000 into 1920 x 1080 gives
  // 0.48 against 0.36, so the result is 1440 x 1080.
  double ratio = std::min(double(max_width) / double(width), double(max_height) / double(height));
  // max with 1 keeps a very thin image at least one pixel wide or tall.
  double w = std::max(std::round(double(width) * ratio), 1.0);
  double h = std::max(std::round(double(height) * ratio), 1.0);
  return {uint32_t(w), uint32_t(h)};
}

}  // namespace vt::image
