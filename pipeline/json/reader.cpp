/*
 * Implements the Reader declared in reader.h: a token layer whose template parameter picks reading
 * (values formed, escapes decoded, UTF-8 checked) or skipping (form only), the typed and generic
 * value readers built on it, the separator and end checks that read_items drives, and an iterative
 * skipper. Every failure goes through fail or fail_data, and both keep only the first message, so
 * failures met while unwinding leave it as it is. A data failure has no position until
 * fix_position stamps the cursor's offset on it. error_text turns that offset into a line and a
 * byte column.
 */
#include "pipeline/json/reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pipeline/core/text.h"
#include "platform/platform.h"

namespace vt::json {

namespace {

// Messages in the serde_json wording; each becomes the part of error_text before " at line L
// column C".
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

// Takes an int so that peek()'s -1 at the end of the text is simply not a digit.
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a string: the quote, the backslash, control characters.
bool ends_plain_run(unsigned char c) {
  // Bytes 0x80 and above continue the run; when reading, a string's UTF-8 is checked once, at its
  // closing quote.
  return c == '"' || c == '\\' || c < 0x20;
}

// -1 marks a byte that is not a hex digit; decode_hex reports it as an invalid escape.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
  // The offset is left open here; fix_position later stamps it with wherever the cursor then
  // stands.
  if (!failed_) {
    failed_ = true;
    positioned_ = false;
    message_ = std::move(message);
  }
  return false;
}

void Reader::fix_position() {
  // A positioned failure, or none at all, is left alone, so end_items can call this
  // unconditionally.
  if (failed_ && !positioned_) {
    positioned_ = true;
    error_offset_ = index_;
  }
}

bool Reader::fail_invalid_type(const Token& found, std::string_view expected) {
  fail_data("invalid type: " + describe(found) + ", expected " + std::string(expected));
  fix_position();
  return false;
}

bool Reader::fail_invalid_length(size_t count, std::string_view expected) {
  fail_data("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
  fix_position();
  return false;
}

std::string Reader::error_text() const {
  // Text of Origin::value drops the position even when one was recorded.
  if (!positioned_ || origin_ == Origin::value) return message_;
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

std::string Reader::describe(const Token& token) {
  switch (token.kind) {
    case Token::null:
      return "null";
    case Token::boolean:
      return token.truth ? "boolean `true`" : "boolean `false`";
    case Token::string:
      return "string " + debug_quote(token.text);
    case Token::number:
      return describe(token.value);
    case Token::array:
      return "sequence";
    case Token::object:
      break;
  }
  return "map";
}

// Integers above 2^53 round to the nearest double.
double Reader::Number::as_double() const {
  switch (kind) {
    case u64:
      return static_cast<double>(u);
    case i64:
      return static_cast<double>(i);
    case f64:
      break;
  }
  return f;
}

bool Reader::enter() {
  // remaining_depth_ starts at 128 and the call fails when the decrement reaches 0, so at most 127
  // containers are open at once. The 128th fails, positioned after its bracket; end_items calls
  // leave to give a level back.
  if (--remaining_depth_ == 0) return fail(kRecursionLimitExceeded, Where::peeked);
  return true;
}

int Reader::skip_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    // Only JSON's four whitespace bytes are skipped; any other byte, a form feed included, stops
    // here.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++index_;
  }
  return peek();
}

bool Reader::finish() {
  // After a recorded failure this returns false without looking further; otherwise any
  // non-whitespace byte is "trailing characters".
  if (failed_) return false;
  if (skip_whitespace() != -1) return fail(kTrailingCharacters, Where::peeked);
  return true;
}

// ---- tokens ---------------------------------------------------------------------------------

template <Reader::Scan S>
inline bool Reader::scan_token(Token& out) {
  // Literals consume their first letter here and the rest in scan_ident, and strings consume the
  // opening quote. Brackets stay unread, for read_items or skip_value to consume.
  int c = skip_whitespace();
  switch (c) {
    case -1:
      return fail(kEofValue, Where::peeked);
    case 'n':
      ++index_;
      out.kind = Token::null;
      return scan_ident("ull");
    case 't':
      ++index_;
      out.kind = Token::boolean;
      out.truth = true;
      return scan_ident("rue");
    case 'f':
      ++index_;
      out.kind = Token::boolean;
      out.truth = false;
      return scan_ident("alse");
    case '"':
      ++index_;
      out.kind = Token::string;
      return scan_string<S>(out.text);
    case '[':
      out.kind = Token::array;
      return true;
    case '{':
      out.kind = Token::object;
      return true;
    default:
      // Any other byte, such as '+' or '.', is "expected value", positioned after it.
      if (c != '-' && !is_digit(c)) return fail(kExpectedValue, Where::peeked);
      out.kind = Token::number;
      return scan_number<S>(out.value);
  }
}

bool Reader::next_token(Token& out) {
  return scan_token<Scan::read>(out);
}

bool Reader::scan_ident(std::string_view rest) {
  for (char expected : rest) {
    // Text that ends inside a literal ("tru") is "EOF while parsing a value". A wrong byte
    // ("nul!") is "expected ident", positioned after that byte because index_ has already moved
    // past it.
    if (at_end()) return fail(kEofValue, Where::consumed);
    if (text_[index_++] != expected) return fail(kExpectedIdent, Where::consumed);
  }
  return true;
}

bool Reader::decode_hex(uint16_t& out) {
  // With fewer than four bytes left, the cursor jumps to the text's end so that the EOF message
  // points there.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return fail(kEofString, Where::consumed);
  }
  uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(static_cast<unsigned char>(text_[index_++]));
    if (v < 0) return fail(kInvalidEscape, Where::consumed);
    // Digits accumulate most significant first, so "00e9" gives 0xE9.
    n = static_cast<uint16_t>((n << 4) + v);
  }
  out = n;
  return true;
}

// After a backslash. Reading appends the escaped character to scratch_; skipping checks only the
// escape's letter and the four hex digits of \u.
template <Reader::Scan S>
bool Reader::scan_escape() {
  if (at_end()) return fail(kEofString, Where::consumed);
  char decoded = 0;
  switch (text_[index_++]) {
    case '"':
      decoded = '"';
      break;
    case '\\':
      decoded = '\\';
      break;
    case '/':
      decoded = '/';
      break;
    case 'b':
      decoded = '\b';
      break;
    case 'f':
      decoded = '\f';
      break;
    case 'n':
      decoded = '\n';
      break;
    case 'r':
      decoded = '\r';
      break;
    case 't':
      decoded = '\t';
      break;
    case 'u': {
      uint16_t n1 = 0;
      if (!decode_hex(n1)) return false;
      if constexpr (S == Scan::read) {
        // Surrogates are checked only when reading; skipping accepts any four hex digits. A
        // trailing surrogate that comes first is lone, and a non-surrogate code unit is appended
        // as UTF-8 at once.
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(kLoneSurrogate, Where::consumed);
        if (n1 < 0xD800 || n1 > 0xDBFF) {
          platform::append_utf8(scratch_, n1);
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
        platform::append_utf8(
            scratch_, ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
      }
      return true;
    }
    default:
      return fail(kInvalidEscape, Where::consumed);
  }
  if constexpr (S == Scan::read) scratch_ += decoded;
  return true;
}

// After the opening quote. Reading: `out` views the text itself or scratch_ (until the next
// string), checked as UTF-8. Skipping: nothing is decoded or checked beyond the escapes.
template <Reader::Scan S>
bool Reader::scan_string(std::string_view& out) {
  constexpr bool kRead = S == Scan::read;
  // Clearing scratch_ here is what ends the life of an earlier token's text that viewed it.
  if constexpr (kRead) scratch_.clear();
  // Stays false when no escape is met, and then the result views the input with no copy.
  [[maybe_unused]] bool copied = false;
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
      if constexpr (kRead) {
        if (copied) {
          // The run after the last escape completes the decoded text.
          scratch_ += run;
          out = scratch_;
        } else {
          out = run;
        }
        // The check also covers bytes produced by escapes; a failure is positioned after the
        // closing quote.
        if (!platform::is_valid_utf8(out)) return fail(kInvalidCodePoint, Where::consumed);
      }
      return true;
    }
    if (c == '\\') {
      if constexpr (kRead) {
        // The run before the backslash is copied; `start` moves past the escape once it has been
        // scanned.
        scratch_ += text_.substr(start, index_ - start);
        copied = true;
      }
      ++index_;
      if (!scan_escape<S>()) return false;
      start = index_;
      continue;
    }
    // A control character: reading reports it after the byte, skipping at it.
    if constexpr (kRead) ++index_;
    return fail(kControlCharacter, Where::consumed);
  }
}

// At '-' or a digit. Skipping checks the form only (and reports an end inside the number as
// "invalid number" where reading reports "EOF while parsing a value").
template <Reader::Scan S>
bool Reader::scan_number(Number& out) {
  constexpr bool kRead = S == Scan::read;
  size_t start = index_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++index_;
  }
  // A '-' at the text's end.
  if (at_end()) return fail(kRead ? kEofValue : kInvalidNumber, Where::consumed);
  char c = text_[index_++];
  [[maybe_unused]] uint64_t significand = 0;
  bool too_long = false;
  if (c == '0') {
    // Only one leading zero.
    if (is_digit(peek())) return fail(kInvalidNumber, Where::peeked);
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<uint64_t>(c - '0');
    while (is_digit(peek())) {
      if constexpr (kRead) {
        uint64_t digit = static_cast<uint64_t>(text_[index_] - '0');
        // Set when significand * 10 + digit would pass 2^64 - 1. "18446744073709551615" stays a
        // u64, but one more gives too_long, and the tail reads the number as a double. After that
        // the remaining digits only move the cursor.
        if (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) too_long = true;
        if (!too_long) significand = significand * 10 + digit;
      }
      ++index_;
    }
  } else {
    // For example, "-x", positioned after the x.
    return fail(kInvalidNumber, Where::consumed);
  }
  int next = peek();
  // An overlong integer with no fraction or exponent still goes to the tail, which converts the
  // whole run.
  if (too_long || next == '.' || next == 'e' || next == 'E') {
    return scan_number_tail<S>(negative, start, out);
  }
  if constexpr (kRead) {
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
  }
  return true;
}

// After the integer digits: the fraction and exponent, if any, of a number read as a double.
template <Reader::Scan S>
bool Reader::scan_number_tail([[maybe_unused]] bool negative, [[maybe_unused]] size_t start,
                              [[maybe_unused]] Number& out) {
  constexpr bool kRead = S == Scan::read;
  if (peek() == '.') {
    ++index_;
    if (!is_digit(peek())) {
      // "1." needs a digit; at the text's end, reading says "EOF while parsing a value".
      return fail(kRead && at_end() ? kEofValue : kInvalidNumber, Where::peeked);
    }
    while (is_digit(peek())) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    // Marks the mantissa's end for the zero test below.
    [[maybe_unused]] size_t exponent_at = index_;
    ++index_;
    [[maybe_unused]] bool positive_exponent = true;
    if (peek() == '+') {
      ++index_;
    } else if (peek() == '-') {
      positive_exponent = false;
      ++index_;
    }
    if (at_end()) return fail(kRead ? kEofValue : kInvalidNumber, Where::consumed);
    char c = text_[index_++];
    // After 'e' and an optional sign, at least one digit must follow.
    if (!is_digit(c)) return fail(kInvalidNumber, Where::consumed);
    if constexpr (!kRead) {
      while (is_digit(peek())) ++index_;
    } else {
      int32_t exponent = c - '0';
      while (is_digit(peek())) {
        int32_t digit = text_[index_] - '0';
        ++index_;
        // The check comes before the multiply; a single digit can never pass the limit.
        if (exponent > (std::numeric_limits<int32_t>::max() - digit) / 10) {
          // An exponent beyond 32 bits: out of range upwards, else zero.
          std::string_view mantissa = text_.substr(start, exponent_at - start);
          // The mantissa holds the sign, digits and fraction, and it counts as zero when no digit
          // 1-9 appears. Thus "-0.0e99999999999" gives -0.0, any nonzero mantissa with such a
          // negative exponent gives zero, and a nonzero one with a positive exponent is out of
          // range.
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
  }
  if constexpr (kRead) {
    out.kind = Number::f64;
    // The whole number text, from sign to last digit, is converted at once; an infinite result is
    // reported as out of range.
    out.f = decimal_to_double(std::string_view(text_.data() + start, index_ - start));
    if (std::isinf(out.f)) return fail(kNumberOutOfRange, Where::consumed);
  }
  return true;
}

// ---- values ---------------------------------------------------------------------------------

bool Reader::read_f64(double& out) {
  Token token;
  if (!scan_token<Scan::read>(token)) return false;
  // Any number kind is accepted, since integers are converted by as_double.
  if (token.kind != Token::number) return fail_invalid_type(token, "f64");
  out = token.value.as_double();
  return true;
}

bool Reader::read_optional_f64(std::optional<double>& out) {
  Token token;
  if (!scan_token<Scan::read>(token)) return false;
  if (token.kind == Token::null) {
    out.reset();
    return true;
  }
  if (token.kind != Token::number) return fail_invalid_type(token, "f64");
  out = token.value.as_double();
  return true;
}

bool Reader::read_u32(uint32_t& out) {
  constexpr std::string_view kExpected = "u32";
  Token token;
  if (!scan_token<Scan::read>(token)) return false;
  if (token.kind != Token::number) return fail_invalid_type(token, kExpected);
  const Number& number = token.value;
  bool fits = false;
  // Non-negative integers arrive as u64 and negatives as i64, of which only "-0" fits, as 0.
  // Doubles, even "5.0", are an invalid type.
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
      return fail_invalid_type(token, kExpected);
  }
  if (fits) return true;
  // For example, "4294967296" gives "invalid value: integer `4294967296`, expected u32",
  // positioned after the number.
  fail_data("invalid value: " + describe(number) + ", expected " + std::string(kExpected));
  fix_position();
  return false;
}

bool Reader::read_string(std::string& out) {
  Token token;
  if (!scan_token<Scan::read>(token)) return false;
  if (token.kind != Token::string) return fail_invalid_type(token, "a string");
  // The text is copied, since it may view scratch_, which the next string scan overwrites.
  out.assign(token.text);
  return true;
}

bool Reader::read_optional_string(std::optional<std::string>& out) {
  Token token;
  if (!scan_token<Scan::read>(token)) return false;
  if (token.kind == Token::null) {
    out.reset();
    return true;
  }
  if (token.kind != Token::string) return fail_invalid_type(token, "a string");
  out.emplace(token.text);
  return true;
}

bool Reader::read_value(nlohmann::json& out) {
  Token token;
  if (!scan_token<Scan::read>(token)) return false;
  switch (token.kind) {
    case Token::null:
      out = nullptr;
      return true;
    case Token::boolean:
      out = token.truth;
      return true;
    case Token::string:
      out = std::string(token.text);
      return true;
    case Token::number:
      switch (token.value.kind) {
        case Number::u64:
          out = token.value.u;
          break;
        case Number::i64:
          out = token.value.i;
          break;
        case Number::f64:
          out = token.value.f;
          break;
      }
      return true;
    case Token::array:
      // Nested values recurse through read_items, so each level counts against the depth limit.
      out = nlohmann::json::array();
      return read_elements([&](size_t) {
        nlohmann::json element;
        if (!read_value(element)) return false;
        out.push_back(std::move(element));
        return true;
      });
    case Token::object:
      break;
  }
  out = nlohmann::json::object();
  return read_members([&](std::string_view key_view) {
    // The key is copied before the value is read, because key_view may view scratch_, which the
    // value's strings clear.
    std::string key(key_view);
    nlohmann::json value;
    if (!object_colon() || !read_value(value)) return false;
    // Assignment replaces the value of a repeated key, so the last one wins; the generic object
    // keeps its keys sorted.
    out[key] = std::move(value);
    return true;
  });
}

// ---- containers -----------------------------------------------------------------------------

template <Reader::Container C>
bool Reader::next_item(bool& first, bool& has, std::string_view& key) {
  constexpr bool object = C == Container::object;
  constexpr char close = object ? '}' : ']';
  int c = skip_whitespace();
  // A close on the first item or after an item ends the loop, unread; end_items consumes it.
  if (c == close) {
    has = false;
    return true;
  }
  // A comma counts only after an item. A leading comma falls through: in a list the value reader
  // rejects it as "expected value", and in an object it is "key must be a string".
  if (c == ',' && !first) {
    ++index_;
    c = skip_whitespace();
  } else if (c != -1) {
    // Two items with no comma between them, as in "[1 2]".
    if (!first) {
      return fail(object ? kExpectedObjectCommaOrEnd : kExpectedListCommaOrEnd, Where::peeked);
    }
    first = false;
  } else {
    return fail(object ? kEofObject : kEofList, Where::peeked);
  }
  if (object && c == '"') {
    ++index_;
    // Keys are always read in full, decoded and UTF-8 checked, even for a member the record then
    // skips.
    if (!scan_string<Scan::read>(key)) return false;
    has = true;
    return true;
  }
  // After a comma: "[1,]" is a trailing comma, and "[1," is "EOF while parsing a value".
  if (c == close) return fail(kTrailingComma, Where::peeked);
  if (c == -1) return fail(kEofValue, Where::peeked);
  if (object) return fail(kKeyMustBeString, Where::peeked);
  has = true;
  return true;
}

bool Reader::object_colon() {
  int c = skip_whitespace();
  if (c == ':') {
    ++index_;
    return true;
  }
  // A missing colon at the text's end is reported as an unfinished object.
  return fail(c == -1 ? kEofObject : kExpectedColon, Where::peeked);
}

template <Reader::Container C>
bool Reader::end_items(bool ok) {
  // The depth is given back first, on failure too.
  leave();
  constexpr bool object = C == Container::object;
  int c = skip_whitespace();
  if (c == (object ? '}' : ']')) {
    ++index_;
  } else if (c == ',' && object) {
    ok = fail(kTrailingComma, Where::peeked);
  } else if (c == ',') {
    ++index_;
    ok = fail(skip_whitespace() == ']' ? kTrailingComma : kTrailingCharacters, Where::peeked);
  } else if (c == -1) {
    ok = fail(object ? kEofObject : kEofList, Where::peeked);
  } else {
    ok = fail(kTrailingCharacters, Where::peeked);
  }
  // An unpositioned failure, such as a duplicate field, takes the offset where the cursor now
  // stands.
  fix_position();
  // ok is false after a failure inside the loop; failed_ also catches any failure recorded above.
  return ok && !failed_;
}

// Instantiated here because read_items, a header template used elsewhere, calls these two, and
// their bodies are defined only in this file.
template bool Reader::next_item<Reader::Container::list>(bool&, bool&, std::string_view&);
template bool Reader::next_item<Reader::Container::object>(bool&, bool&, std::string_view&);
template bool Reader::end_items<Reader::Container::list>(bool);
template bool Reader::end_items<Reader::Container::object>(bool);

// ---- skipping -------------------------------------------------------------------------------

// Iterative, with the open containers on a heap stack, so that any depth is skipped safely. Its
// separators are checked as serde_json's ignore_value checks them: a comma is followed by a
// value or a key, so "[1,]" is "expected value" here, not "trailing comma".
bool Reader::skip_value() {
  // `open` stacks the brackets of outer containers; `enclosing` is the container whose next item
  // is about to be scanned, and 0 means top level.
  std::string open;
  char enclosing = 0;
  for (;;) {
    Token token;
    if (!scan_token<Scan::skip>(token)) return false;
    char opened = 0;
    // The current container is pushed and the new bracket consumed, since scan_token left it
    // unread.
    if (token.kind == Token::array || token.kind == Token::object) {
      if (enclosing) open += enclosing;
      enclosing = 0;
      opened = text_[index_++];
    }

    char frame = 0;
    bool accept_comma = false;
    // A container just opened takes no comma yet: it either closes at once or its first item
    // follows.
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
      // A scalar at top level is the whole value.
      return true;
    }

    // Close every container that ends here.
    for (;;) {
      // Each close pops the next outer container, after which a comma or another close may follow;
      // "[[1]]" closes both brackets after the 1.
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
        // A container just opened that does not close: its first item follows.
        break;
      }
      ++index_;
      if (open.empty()) return true;
      frame = open.back();
      open.pop_back();
      accept_comma = true;
    }

    // In an object each item starts with a key and a colon; the key is scanned without decoding or
    // a UTF-8 check.
    if (frame == '{') {
      int next = skip_whitespace();
      if (next == -1) return fail(kEofObject, Where::peeked);
      if (next != '"') return fail(kKeyMustBeString, Where::peeked);
      ++index_;
      std::string_view ignored;
      if (!scan_string<Scan::skip>(ignored)) return false;
      next = skip_whitespace();
      if (next == -1) return fail(kEofObject, Where::peeked);
      if (next != ':') return fail(kExpectedColon, Where::peeked);
      ++index_;
    }
    // The next token is scanned as an item of `frame`.
    enclosing = frame;
  }
}

}  // namespace vt::json
