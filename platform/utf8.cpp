#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace vt::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How a sequence that starts with `lead` goes on: its length in bytes (0 for a byte that cannot
// start one) and the range of its second byte (no overlong forms, surrogates or values above
// U+10FFFF); later bytes are 0x80 to 0xBF.
struct Lead {
  size_t length;
  uint8_t lo;
  uint8_t hi;
};

inline Lead lead_of(uint8_t lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, uint8_t(lead == 0xE0 ? 0xA0 : 0x80), uint8_t(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, uint8_t(lead == 0xF0 ? 0x90 : 0x80), uint8_t(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

// Length of the valid UTF-8 sequence at `i`, or 0 when invalid. `consumed` is set to the length
// of the maximal invalid prefix (at least 1) when the sequence is invalid.
size_t sequence_length(std::string_view s, size_t i, size_t& consumed) {
  const Lead lead = lead_of(static_cast<uint8_t>(s[i]));
  consumed = 1;
  if (lead.length <= 1) return lead.length;
  for (size_t k = 1; k < lead.length; ++k) {
    if (i + k >= s.size()) return 0;
    const uint8_t b = static_cast<uint8_t>(s[i + k]);
    const uint8_t min = k == 1 ? lead.lo : 0x80;
    const uint8_t max = k == 1 ? lead.hi : 0xBF;
    if (b < min || b > max) return 0;
    consumed = k + 1;
  }
  return lead.length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if (chunk & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Lead lead = lead_of(*p);
    if (lead.length == 0 || size_t(end - p) < lead.length) return false;
    if (lead.length > 1 && (p[1] < lead.lo || p[1] > lead.hi)) return false;
    for (size_t k = 2; k < lead.length; ++k) {
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    }
    p += lead.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII quickly.
    size_t start = i;
    while (i < bytes.size() && static_cast<uint8_t>(bytes[i]) < 0x80) ++i;
    out.append(bytes.substr(start, i - start));
    if (i >= bytes.size()) break;
    size_t consumed;
    const size_t n = sequence_length(bytes, i, consumed);
    if (n == 0) {
      out.append(kReplacement);
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

char32_t next_code_point(std::string_view bytes, size_t& i) {
  size_t consumed;
  const size_t n = sequence_length(bytes, i, consumed);
  if (n == 0) {
    i += consumed;
    return U'\uFFFD';
  }
  const auto lead = static_cast<uint8_t>(bytes[i]);
  char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
  i += n;
  return cp;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

namespace {

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Walks UTF-16, handing each code point to `sink`; an unpaired surrogate comes as U+FFFD.
// Returns false when one was met.
template <class Sink>
bool walk_utf16(std::u16string_view units, Sink&& sink) {
  bool valid = true;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      sink(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      valid = false;
      sink(U'\uFFFD');
    } else {
      sink(u);
    }
  }
  return valid;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  walk_utf16(units, [&](char32_t cp) { append_utf8(out, cp); });
  return out;
}

bool is_valid_utf16(std::u16string_view units) {
  return walk_utf16(units, [](char32_t) {});
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = next_code_point(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace vt::platform
