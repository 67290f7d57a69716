/*
 * Checks byte strings for well-formed UTF-8 and renders doubles as positional decimal text; both
 * are free functions with no shared state.
 */
#include "pipeline/json/text_forms.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vt::json {

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, p, 8);
      // The mask keeps the top bit of all eight bytes, so any non-ASCII byte ends the fast scan
      // and the byte-by-byte check resumes at that chunk.
      if (chunk & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Only the second byte gets the narrowed range; ED A0 80 fails here because A0 is above 9F.
    if (end - p < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

std::string float_display(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Enough for the largest double in positional form (309 digits) and the smallest (~330).
  std::array<char, 400> buffer{};
  // With no precision, fixed to_chars gives the shortest round-trip digits, so 0.1 gives "0.1" and
  // 1e20 gives twenty-one digits, which then get ".0".
  auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string out(buffer.data(), result.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace vt::json
