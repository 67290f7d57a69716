#include "pipeline/json/reader.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "pipeline/core/text.h"
#include "pipeline/json/text_forms.h"

namespace vt::json {

namespace {

constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a string: the quote, the backslash, control characters.
bool ends_plain_run(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// ---- failures -------------------------------------------------------------------------------

bool Reader::fail(std::string_view message, Where where) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    message_ = message;
    error_offset_ = where == Where::consumed ? index_ : std::min(text_.size(), index_ + 1);
  }
  return false;
}

bool Reader::fail_data(std::string message) {
  if (!failed_) {
    failed_ = true;
    positioned_ = false;
    message_ = std::move(message);
  }
  return false;
}

void Reader::fix_position() {
  if (failed_ && !positioned_) {
    positioned_ = true;
    error_offset_ = index_;
  }
}

std::string Reader::error_text() const {
  if (!positioned_) return message_;
  std::string_view before = text_.substr(0, error_offset_);
  size_t last_newline = before.rfind('\n');
  size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  return message_ + " at line " + std::to_string(line) + " column " +
         std::to_string(error_offset_ - line_start);
}

Error Reader::error() const {
  return Error(error_text());
}

bool Reader::enter() {
  if (--remaining_depth_ == 0) return fail(kRecursionLimitExceeded, Where::peeked);
  return true;
}

// ---- whitespace, literals -------------------------------------------------------------------

int Reader::skip_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++index_;
  }
  return peek();
}

bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail(kEofValue, Where::consumed);
    if (text_[index_++] != expected) return fail(kExpectedIdent, Where::consumed);
  }
  return true;
}

bool Reader::finish() {
  if (failed_) return false;
  if (skip_whitespace() != -1) return fail(kTrailingCharacters, Where::peeked);
  return true;
}

// ---- strings --------------------------------------------------------------------------------

bool Reader::decode_hex(uint16_t& out) {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return fail(kEofString, Where::consumed);
  }
  uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(static_cast<unsigned char>(text_[index_++]));
    if (v < 0) return fail(kInvalidEscape, Where::consumed);
    n = static_cast<uint16_t>((n << 4) + v);
  }
  out = n;
  return true;
}

// After a backslash: appends the escaped character to scratch_.
bool Reader::parse_escape() {
  if (at_end()) return fail(kEofString, Where::consumed);
  char c = text_[index_++];
  switch (c) {
    case '"':
      scratch_ += '"';
      return true;
    case '\\':
      scratch_ += '\\';
      return true;
    case '/':
      scratch_ += '/';
      return true;
    case 'b':
      scratch_ += '\b';
      return true;
    case 'f':
      scratch_ += '\f';
      return true;
    case 'n':
      scratch_ += '\n';
      return true;
    case 'r':
      scratch_ += '\r';
      return true;
    case 't':
      scratch_ += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail(kInvalidEscape, Where::consumed);
  }
  uint16_t n1 = 0;
  if (!decode_hex(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(kLoneSurrogate, Where::consumed);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(scratch_, n1);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (at_end()) return fail(kEofString, Where::consumed);
  if (text_[index_++] != '\\') return fail(kEndOfHexEscape, Where::consumed);
  if (at_end()) return fail(kEofString, Where::consumed);
  if (text_[index_++] != 'u') return fail(kEndOfHexEscape, Where::consumed);
  uint16_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(kLoneSurrogate, Where::consumed);
  append_utf8(scratch_, ((static_cast<uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// After the opening quote. `out` views the text itself or scratch_ (until the next string).
bool Reader::parse_string(std::string_view& out) {
  scratch_.clear();
  bool copied = false;
  size_t start = index_;
  const size_t size = text_.size();
  const char* data = text_.data();
  for (;;) {
    while (index_ < size && !ends_plain_run(static_cast<unsigned char>(data[index_]))) ++index_;
    if (index_ == size) return fail(kEofString, Where::consumed);
    char c = data[index_];
    if (c == '"') {
      std::string_view run = text_.substr(start, index_ - start);
      ++index_;
      if (copied) {
        scratch_ += run;
        out = scratch_;
      } else {
        out = run;
      }
      if (!is_valid_utf8(out)) return fail(kInvalidCodePoint, Where::consumed);
      return true;
    }
    if (c == '\\') {
      scratch_ += text_.substr(start, index_ - start);
      copied = true;
      ++index_;
      if (!parse_escape()) return false;
      start = index_;
      continue;
    }
    ++index_;
    return fail(kControlCharacter, Where::consumed);
  }
}

bool Reader::skip_escape() {
  if (at_end()) return fail(kEofString, Where::consumed);
  switch (text_[index_++]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u': {
      uint16_t ignored = 0;
      return decode_hex(ignored);
    }
    default:
      return fail(kInvalidEscape, Where::consumed);
  }
}

// After the opening quote; the contents are not decoded or checked as UTF-8.
bool Reader::skip_string() {
  const size_t size = text_.size();
  for (;;) {
    while (index_ < size && !ends_plain_run(static_cast<unsigned char>(text_[index_]))) ++index_;
    if (index_ == size) return fail(kEofString, Where::consumed);
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return true;
    }
    if (c != '\\') return fail(kControlCharacter, Where::consumed);
    ++index_;
    if (!skip_escape()) return false;
  }
}

// ---- numbers --------------------------------------------------------------------------------

// At '-' or a digit.
bool Reader::parse_number(Number& out) {
  size_t start = index_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++index_;
  }
  if (at_end()) return fail(kEofValue, Where::consumed);
  char c = text_[index_++];
  uint64_t significand = 0;
  bool too_long = false;
  if (c == '0') {
    // Only one leading zero.
    if (is_digit(peek())) return fail(kInvalidNumber, Where::peeked);
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<uint64_t>(c - '0');
    while (is_digit(peek())) {
      uint64_t digit = static_cast<uint64_t>(text_[index_] - '0');
      if (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) too_long = true;
      ++index_;
      if (!too_long) significand = significand * 10 + digit;
    }
  } else {
    return fail(kInvalidNumber, Where::consumed);
  }
  int next = peek();
  if (too_long || next == '.' || next == 'e' || next == 'E') {
    return parse_number_tail(negative, start, out);
  }
  if (!negative) {
    out.kind = Number::u64;
    out.u = significand;
    return true;
  }
  // The two's-complement negation of the significand; one that does not fit becomes a double.
  int64_t negated = static_cast<int64_t>(uint64_t{0} - significand);
  if (negated > 0) {
    out.kind = Number::f64;
    out.f = -static_cast<double>(significand);
  } else {
    out.kind = Number::i64;
    out.i = negated;
  }
  return true;
}

// After the integer digits: the fraction and exponent, if any, of a number read as a double.
bool Reader::parse_number_tail(bool negative, size_t start, Number& out) {
  if (peek() == '.') {
    ++index_;
    if (!is_digit(peek())) return fail(at_end() ? kEofValue : kInvalidNumber, Where::peeked);
    while (is_digit(peek())) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    size_t exponent_at = index_;
    ++index_;
    bool positive_exponent = true;
    if (peek() == '+') {
      ++index_;
    } else if (peek() == '-') {
      positive_exponent = false;
      ++index_;
    }
    if (at_end()) return fail(kEofValue, Where::consumed);
    char c = text_[index_++];
    if (!is_digit(c)) return fail(kInvalidNumber, Where::consumed);
    int32_t exponent = c - '0';
    while (is_digit(peek())) {
      int32_t digit = text_[index_] - '0';
      ++index_;
      if (exponent > (std::numeric_limits<int32_t>::max() - digit) / 10) {
        // An exponent beyond 32 bits: out of range upwards, else zero.
        std::string_view mantissa = text_.substr(start, exponent_at - start);
        bool zero = mantissa.find_first_of("123456789") == std::string_view::npos;
        if (!zero && positive_exponent) return fail(kNumberOutOfRange, Where::consumed);
        while (is_digit(peek())) ++index_;
        out.kind = Number::f64;
        out.f = negative ? -0.0 : 0.0;
        return true;
      }
      exponent = exponent * 10 + digit;
    }
  }
  return finish_float(negative, start, out);
}

bool Reader::finish_float(bool negative, size_t start, Number& out) {
  const char* first = text_.data() + start;
  const char* last = text_.data() + index_;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  out.kind = Number::f64;
  if (ec == std::errc()) {
    out.f = value;
    return true;
  }
  // Out of range: an overflow when the first significant digit stands before the decimal point
  // after applying the exponent, else an underflow to zero.
  std::string_view number(first, static_cast<size_t>(last - first));
  size_t exponent_at = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, exponent_at);
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = number.substr(exponent_at + 1);
    bool minus = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char d : digits) exponent = std::min<long long>(exponent * 10 + (d - '0'), 1LL << 40);
    if (minus) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first_significant = mantissa.find_first_of("123456789");
  if (first_significant == std::string_view::npos) first_significant = point;
  // 10^(magnitude - 1) <= |value| < 10^magnitude
  long long magnitude = exponent + static_cast<long long>(point) -
                        static_cast<long long>(first_significant) +
                        (first_significant > point ? 1 : 0);
  if (magnitude > 0) return fail(kNumberOutOfRange, Where::consumed);
  out.f = negative ? -0.0 : 0.0;
  return true;
}

std::string Reader::describe(const Number& number) {
  switch (number.kind) {
    case Number::u64:
      return "integer `" + std::to_string(number.u) + "`";
    case Number::i64:
      return "integer `" + std::to_string(number.i) + "`";
    case Number::f64:
      break;
  }
  return "floating point `" + float_display(number.f) + "`";
}

// After '-' (not consumed) or a digit.
bool Reader::skip_number() {
  if (peek() == '-') ++index_;
  int c = peek();
  if (c == -1) return fail(kInvalidNumber, Where::consumed);
  ++index_;
  if (c == '0') {
    if (is_digit(peek())) return fail(kInvalidNumber, Where::peeked);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return fail(kInvalidNumber, Where::consumed);
  }
  if (peek() == '.') {
    ++index_;
    if (!is_digit(peek())) return fail(kInvalidNumber, Where::peeked);
    while (is_digit(peek())) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    int d = peek();
    if (d == -1) return fail(kInvalidNumber, Where::consumed);
    ++index_;
    if (!is_digit(d)) return fail(kInvalidNumber, Where::consumed);
    while (is_digit(peek())) ++index_;
  }
  return true;
}

// ---- lists and objects ----------------------------------------------------------------------

bool Reader::begin_list() {
  int c = skip_whitespace();
  if (c != '[') return fail_invalid_type("a sequence");
  if (!enter()) return false;
  ++index_;
  return true;
}

bool Reader::begin_array_struct() {
  if (!enter()) return false;
  ++index_;
  return true;
}

bool Reader::next_element(bool& first, bool& has) {
  int c = skip_whitespace();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++index_;
    c = skip_whitespace();
  } else if (c != -1) {
    if (!first) return fail(kExpectedListCommaOrEnd, Where::peeked);
    first = false;
  } else {
    return fail(kEofList, Where::peeked);
  }
  if (c == ']') return fail(kTrailingComma, Where::peeked);
  if (c == -1) return fail(kEofValue, Where::peeked);
  has = true;
  return true;
}

bool Reader::end_list(bool ok) {
  leave();
  // Runs also after a failure: a failure without position gets the position after this.
  int c = skip_whitespace();
  if (c == ']') {
    ++index_;
  } else if (c == ',') {
    ++index_;
    ok = fail(skip_whitespace() == ']' ? kTrailingComma : kTrailingCharacters, Where::peeked);
  } else if (c == -1) {
    ok = fail(kEofList, Where::peeked);
  } else {
    ok = fail(kTrailingCharacters, Where::peeked);
  }
  fix_position();
  return ok && !failed_;
}

bool Reader::struct_invalid_length(size_t count, std::string_view name, size_t fields) {
  return fail_data("invalid length " + std::to_string(count) + ", expected struct " +
                   std::string(name) + " with " + std::to_string(fields) +
                   (fields == 1 ? " element" : " elements"));
}

bool Reader::begin_object() {
  if (!enter()) return false;
  ++index_;
  return true;
}

bool Reader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = skip_whitespace();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++index_;
    c = skip_whitespace();
  } else if (c != -1) {
    if (!first) return fail(kExpectedObjectCommaOrEnd, Where::peeked);
    first = false;
  } else {
    return fail(kEofObject, Where::peeked);
  }
  if (c == '"') {
    ++index_;
    if (!parse_string(key)) return false;
    has = true;
    return true;
  }
  if (c == '}') return fail(kTrailingComma, Where::peeked);
  if (c == -1) return fail(kEofValue, Where::peeked);
  return fail(kKeyMustBeString, Where::peeked);
}

bool Reader::object_colon() {
  int c = skip_whitespace();
  if (c == ':') {
    ++index_;
    return true;
  }
  return fail(c == -1 ? kEofObject : kExpectedColon, Where::peeked);
}

bool Reader::end_object(bool ok) {
  leave();
  int c = skip_whitespace();
  if (c == '}') {
    ++index_;
  } else if (c == ',') {
    ok = fail(kTrailingComma, Where::peeked);
  } else if (c == -1) {
    ok = fail(kEofObject, Where::peeked);
  } else {
    ok = fail(kTrailingCharacters, Where::peeked);
  }
  fix_position();
  return ok && !failed_;
}

// ---- typed values ---------------------------------------------------------------------------

bool Reader::fail_invalid_type(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case -1:
      return fail(kEofValue, Where::peeked);
    case 'n':
      ++index_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++index_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++index_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++index_;
      std::string_view text;
      if (!parse_string(text)) return false;
      found = "string " + debug_quote(text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (c != '-' && !is_digit(c)) return fail(kExpectedValue, Where::peeked);
      Number number{};
      if (!parse_number(number)) return false;
      found = describe(number);
      break;
    }
  }
  fail_data("invalid type: " + found + ", expected " + std::string(expected));
  fix_position();
  return false;
}

bool Reader::read_f64(double& out) {
  int c = skip_whitespace();
  if (c != '-' && !is_digit(c)) return fail_invalid_type("f64");
  Number number{};
  if (!parse_number(number)) return false;
  switch (number.kind) {
    case Number::u64:
      out = static_cast<double>(number.u);
      break;
    case Number::i64:
      out = static_cast<double>(number.i);
      break;
    case Number::f64:
      out = number.f;
      break;
  }
  return true;
}

bool Reader::read_optional_f64(std::optional<double>& out) {
  if (skip_whitespace() == 'n') {
    ++index_;
    if (!parse_ident("ull")) return false;
    out.reset();
    return true;
  }
  double value = 0;
  if (!read_f64(value)) return false;
  out = value;
  return true;
}

bool Reader::read_u32(uint32_t& out) {
  constexpr std::string_view kExpected = "u32";
  int c = skip_whitespace();
  if (c != '-' && !is_digit(c)) return fail_invalid_type(kExpected);
  Number number{};
  if (!parse_number(number)) return false;
  bool fits = false;
  switch (number.kind) {
    case Number::u64:
      fits = number.u <= std::numeric_limits<uint32_t>::max();
      if (fits) out = static_cast<uint32_t>(number.u);
      break;
    case Number::i64:
      fits = number.i >= 0 && number.i <= std::numeric_limits<uint32_t>::max();
      if (fits) out = static_cast<uint32_t>(number.i);
      break;
    case Number::f64:
      fail_data("invalid type: " + describe(number) + ", expected " + std::string(kExpected));
      fix_position();
      return false;
  }
  if (fits) return true;
  fail_data("invalid value: " + describe(number) + ", expected " + std::string(kExpected));
  fix_position();
  return false;
}

bool Reader::read_string(std::string& out) {
  if (skip_whitespace() != '"') return fail_invalid_type("a string");
  ++index_;
  std::string_view text;
  if (!parse_string(text)) return false;
  out.assign(text);
  return true;
}

bool Reader::read_optional_string(std::optional<std::string>& out) {
  if (skip_whitespace() == 'n') {
    ++index_;
    if (!parse_ident("ull")) return false;
    out.reset();
    return true;
  }
  std::string value;
  if (!read_string(value)) return false;
  out = std::move(value);
  return true;
}

bool Reader::read_value(nlohmann::json& out) {
  int c = skip_whitespace();
  switch (c) {
    case -1:
      return fail(kEofValue, Where::peeked);
    case 'n':
      ++index_;
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      ++index_;
      if (!parse_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      ++index_;
      if (!parse_ident("alse")) return false;
      out = false;
      return true;
    case '"': {
      ++index_;
      std::string_view text;
      if (!parse_string(text)) return false;
      out = std::string(text);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++index_;
      out = nlohmann::json::array();
      bool first = true;
      bool ok = true;
      for (;;) {
        bool has = false;
        if (!next_element(first, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        nlohmann::json element;
        if (!read_value(element)) {
          ok = false;
          break;
        }
        out.push_back(std::move(element));
      }
      return end_list(ok);
    }
    case '{': {
      if (!enter()) return false;
      ++index_;
      out = nlohmann::json::object();
      bool first = true;
      bool ok = true;
      for (;;) {
        bool has = false;
        std::string_view key_view;
        if (!next_key(first, has, key_view)) {
          ok = false;
          break;
        }
        if (!has) break;
        std::string key(key_view);
        nlohmann::json value;
        if (!object_colon() || !read_value(value)) {
          ok = false;
          break;
        }
        out[key] = std::move(value);
      }
      return end_object(ok);
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail(kExpectedValue, Where::peeked);
      Number number{};
      if (!parse_number(number)) return false;
      switch (number.kind) {
        case Number::u64:
          out = number.u;
          break;
        case Number::i64:
          out = number.i;
          break;
        case Number::f64:
          out = number.f;
          break;
      }
      return true;
    }
  }
}

// ---- skipping -------------------------------------------------------------------------------

// Iterative, with the open containers on a heap stack, so that any depth is skipped safely.
bool Reader::skip_value() {
  std::string open;
  char enclosing = 0;
  for (;;) {
    int c = skip_whitespace();
    char opened = 0;
    switch (c) {
      case -1:
        return fail(kEofValue, Where::peeked);
      case 'n':
        ++index_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++index_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++index_;
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        ++index_;
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        if (enclosing) open += enclosing;
        enclosing = 0;
        ++index_;
        opened = static_cast<char>(c);
        break;
      default:
        if (c != '-' && !is_digit(c)) return fail(kExpectedValue, Where::peeked);
        if (!skip_number()) return false;
        break;
    }

    char frame = 0;
    bool accept_comma = false;
    if (opened) {
      frame = opened;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!open.empty()) {
      frame = open.back();
      open.pop_back();
      accept_comma = true;
    } else {
      return true;
    }

    // Close every container that ends here.
    for (;;) {
      int next = skip_whitespace();
      if (next == ',' && accept_comma) {
        ++index_;
        break;
      }
      bool closes = (next == ']' && frame == '[') || (next == '}' && frame == '{');
      if (!closes) {
        if (next == -1) return fail(frame == '[' ? kEofList : kEofObject, Where::peeked);
        if (accept_comma) {
          return fail(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd,
                      Where::peeked);
        }
        break;
      }
      ++index_;
      if (open.empty()) return true;
      frame = open.back();
      open.pop_back();
      accept_comma = true;
    }

    if (frame == '{') {
      int next = skip_whitespace();
      if (next == -1) return fail(kEofObject, Where::peeked);
      if (next != '"') return fail(kKeyMustBeString, Where::peeked);
      ++index_;
      if (!skip_string()) return false;
      next = skip_whitespace();
      if (next == -1) return fail(kEofObject, Where::peeked);
      if (next != ':') return fail(kExpectedColon, Where::peeked);
      ++index_;
    }
    enclosing = frame;
  }
}

}  // namespace vt::json
