// Text forms used by the reader's messages and the writers.
#pragma once

#include <string>
#include <string_view>

namespace vt::json {

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// A double in plain positional notation, shortest round-trip digits, with ".0" when it has no
// fractional digits (1e300 → "1000…0.0", 1.5 → "1.5"); "NaN", "inf", "-inf" when not finite.
std::string float_display(double value);

}  // namespace vt::json
