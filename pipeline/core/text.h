// Text forms shared by the pipeline's messages and command lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// A text in double quotes with debug escapes: \" \\ \t \r \n, other control or non-printable
// characters as \u{hex}. `N/A\r\n` → "\"N/A\\r\\n\"".
std::string debug_quote(std::string_view text);
// A list of texts as "[\"a\", \"b\"]" with debug_quote for each.
std::string debug_list(const std::vector<std::string>& items);

// The text without Unicode white space at either end. A byte that is not UTF-8 counts as
// U+FFFD, which is no white space.
std::string_view trim_whitespace(std::string_view text);
// The first piece of the text split at Unicode white space (as trim_whitespace reads it); none
// when the text holds nothing else.
std::optional<std::string_view> first_token(std::string_view text);

// Seconds for an external program: shortest round-trip decimal, never an exponent, no decimal
// point when whole (12.0 → "12", 12.5 → "12.5", 588.0999999999999 stays as it is).
std::string seconds_arg(double seconds);

// Shortest round-trip decimal of a double in JSON style: integral values with ".0", an exponent
// for very large or small magnitudes (1e300, 1e-7); "null" for a NaN or an infinity.
std::string shortest_double(double value);

// A double in plain positional notation, shortest round-trip digits, with ".0" when it has no
// fractional digits (1e300 → "1000…0.0", 1.5 → "1.5"); "NaN", "inf", "-inf" when not finite.
std::string float_display(double value);

// The double nearest to a decimal number of the form [-]digits[.digits][(e|E)[+|-]digits]; a
// magnitude too large for a double gives an infinity of its sign, one too small a zero.
double decimal_to_double(std::string_view text);

// A decimal floating-point text: an optional sign, then "inf", "infinity" or "nan" in any letter
// case, or [digits][.digits][(e|E)[+|-]digits] with a digit before or after the point. Out-of-range
// magnitudes become an infinity or a zero of their sign; anything else is no number.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace vt
