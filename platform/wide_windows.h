// UTF-8 text and the wide strings of the Windows calls (only for the *_windows.cpp files).
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vt::platform {

inline std::wstring to_wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string from_wide(std::wstring_view text) {
  return utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

inline bool wide_is_valid(std::wstring_view text) {
  return is_valid_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace vt::platform
