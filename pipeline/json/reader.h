// A cursor over JSON text that reads typed values straight into records, with the messages and
// positions of the serde_json reader ("missing field `x` at line 1 column 2").
//
// One token layer (`scan_token`: a literal, a string, a number, or the kind of a container) is
// shared by the three ways of reading: typed values and generic values, records (`read_struct`,
// from a table of fields), and skipping. Every read_* call returns false on failure; the first
// failure is kept and `error()` gives it. No generic value tree is built for a record.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt::json {

// Nesting of arrays and objects the reader accepts while reading values (not while skipping).
inline constexpr int kRecursionLimit = 128;

enum class Presence {
  required,  // absent: "missing field"
  optional,  // absent: left as it is (none)
  defaulted  // absent: left as it is (default value); unlike `optional`, may not be null
};

// Where the text comes from. Text that stands for a value already in memory (read again as
// text) gives messages without position, and an array record with elements beyond its fields
// fails with "invalid length N, expected fewer elements in array".
enum class Origin { text, value };

class Reader {
 public:
  explicit Reader(std::string_view text, Origin origin = Origin::text)
      : text_(text), origin_(origin) {}

  // ---- values -----------------------------------------------------------------------------
  bool read_f64(double& out);
  bool read_u32(uint32_t& out);
  bool read_string(std::string& out);
  // null gives none; anything else is read as a string.
  bool read_optional_string(std::optional<std::string>& out);
  bool read_optional_f64(std::optional<double>& out);
  // Skips one value of any kind, without a nesting limit.
  bool skip_value();
  // Reads any value into a generic tree (objects keep their keys sorted, a repeated key keeps
  // the last value).
  bool read_value(nlohmann::json& out);

  // A list: `read_element(reader)` is called for each element.
  template <class F>
  bool read_list(F&& read_element);

  // A record named `name` ("Mapping"): an object with the given keys, or an array of the field
  // values in field order. Unknown keys are skipped with their value. `fields` is a table of
  // rows with `key`, `presence` and `read(Reader&, T&)` (see record.h).
  template <class T, class Fields>
  bool read_struct(std::string_view name, const Fields& fields, T& out);

  // Only whitespace may follow the top-level value.
  bool finish();

  // The first failure: "<message> at line L column C", or the message alone for a failure
  // without position or text of Origin::value.
  Error error() const;
  std::string error_text() const;

 private:
  enum class Where { consumed, peeked };
  // Skipping checks strings and numbers only as far as their end needs: escapes are not
  // decoded, UTF-8 is not checked, and number values are not formed.
  enum class Scan { read, skip };

  // Only the member of its kind is set.
  struct Number {
    enum Kind { u64, i64, f64 } kind;
    uint64_t u;
    int64_t i;
    double f;
    double as_double() const;
  };

  // One value's first token. Literals, strings and numbers are consumed whole; of an array or
  // an object only the kind is told and the bracket stays unread.
  struct Token {
    enum Kind { null, boolean, string, number, array, object } kind = null;
    bool truth = false;     // a boolean's value
    std::string_view text;  // a string's contents (Scan::read), until the next string
    Number value;           // a number's value (Scan::read)
  };

  bool fail(std::string_view message, Where where);
  // A data message that gets its position from the enclosing value.
  bool fail_data(std::string message);
  void fix_position();
  // Fails with "invalid type: <token>, expected <expected>".
  bool fail_invalid_type(const Token& found, std::string_view expected);
  static std::string describe(const Token& token);
  static std::string describe(const Number& number);

  bool enter();
  void leave() { ++remaining_depth_; }
  bool at_end() const { return index_ >= text_.size(); }
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[index_]); }
  int skip_whitespace();

  // ---- tokens -------------------------------------------------------------------------------
  template <Scan S>
  bool scan_token(Token& out);
  // scan_token<Scan::read> for the templates below.
  bool next_token(Token& out);
  bool scan_ident(std::string_view rest);
  template <Scan S>
  bool scan_string(std::string_view& out);
  template <Scan S>
  bool scan_escape();
  bool decode_hex(uint16_t& out);
  template <Scan S>
  bool scan_number(Number& out);
  template <Scan S>
  bool scan_number_tail(bool negative, size_t start, Number& out);

  // ---- containers (reading; skipping walks them in skip_value) ------------------------------
  enum class Container { list, object };
  // At '[' or '{': `each(i, key)` reads the item at position i (of an object: the member with
  // that key, from its colon on); at most `limit` items, then the container's end is expected.
  template <Container C, class F>
  bool read_items(F&& each, size_t limit = SIZE_MAX);
  template <class F>
  bool read_elements(F&& each, size_t limit = SIZE_MAX) {
    return read_items<Container::list>([&](size_t i, std::string_view) { return each(i); }, limit);
  }
  template <class F>
  bool read_members(F&& each) {
    return read_items<Container::object>([&](size_t, std::string_view key) { return each(key); });
  }
  // The separator before the next item and, in an object, its key; `has` is false at the
  // closing bracket, which stays unread.
  template <Container C>
  bool next_item(bool& first, bool& has, std::string_view& key);
  bool object_colon();
  // Runs also after a failure: a failure without position gets the position after the end.
  template <Container C>
  bool end_items(bool ok);
  bool fail_invalid_length(size_t count, std::string_view expected);

  std::string_view text_;
  Origin origin_;
  size_t index_ = 0;
  int remaining_depth_ = kRecursionLimit;
  std::string scratch_;

  bool failed_ = false;
  bool positioned_ = false;
  size_t error_offset_ = 0;
  std::string message_;
};

template <Reader::Container C, class F>
bool Reader::read_items(F&& each, size_t limit) {
  if (!enter()) return false;
  ++index_;
  bool first = true;
  bool ok = true;
  std::string_view key;
  for (size_t i = 0; i < limit; ++i) {
    bool has = false;
    if (!next_item<C>(first, has, key)) {
      ok = false;
      break;
    }
    if (!has) break;
    if (!each(i, key)) {
      ok = false;
      break;
    }
  }
  return end_items<C>(ok);
}

template <class F>
bool Reader::read_list(F&& read_element) {
  Token token;
  if (!next_token(token)) return false;
  if (token.kind != Token::array) return fail_invalid_type(token, "a sequence");
  return read_elements([&](size_t) { return read_element(*this); });
}

template <class T, class Fields>
bool Reader::read_struct(std::string_view name, const Fields& fields, T& out) {
  assert(fields.size() <= 64 && "fields seen are kept in 64 bits");
  Token token;
  if (!next_token(token)) return false;
  if (token.kind == Token::array) {
    // Array form: one element per field, in field order.
    // Elements beyond the fields: in text the list's end is expected there; a value's surplus
    // is counted.
    size_t count = 0;
    const size_t limit = origin_ == Origin::text ? fields.size() : SIZE_MAX;
    bool ok = read_elements(
        [&](size_t i) {
          count = i + 1;
          return i < fields.size() ? fields[i].read(*this, out) : skip_value();
        },
        limit);
    if (!ok) return false;
    if (count > fields.size()) return fail_invalid_length(count, "fewer elements in array");
    for (size_t i = count; i < fields.size(); ++i) {
      if (fields[i].presence == Presence::defaulted) continue;
      std::string expected = "struct " + std::string(name) + " with " +
                             std::to_string(fields.size()) +
                             (fields.size() == 1 ? " element" : " elements");
      return fail_invalid_length(i, expected);
    }
    return true;
  }
  if (token.kind != Token::object) return fail_invalid_type(token, "struct " + std::string(name));
  uint64_t seen = 0;
  bool ok = read_members([&](std::string_view key) {
    size_t found = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) {
        found = i;
        break;
      }
    }
    if (found == fields.size()) return object_colon() && skip_value();
    if (seen & (uint64_t{1} << found)) {
      return fail_data("duplicate field `" + std::string(fields[found].key) + "`");
    }
    seen |= uint64_t{1} << found;
    return object_colon() && fields[found].read(*this, out);
  });
  if (!ok) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::required && !(seen & (uint64_t{1} << i))) {
      fail_data("missing field `" + std::string(fields[i].key) + "`");
      fix_position();
      return false;
    }
  }
  return true;
}

}  // namespace vt::json
