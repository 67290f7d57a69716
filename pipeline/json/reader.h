// A cursor over JSON text that reads typed values straight into records, with the messages and
// positions of the serde_json reader ("missing field `x` at line 1 column 2").
//
// Every read_* call returns false on failure; the first failure is kept and `error()` gives it.
// A record is read by `read_struct` from a table of fields, each with a function that reads its
// value; no generic value tree is built.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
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

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(class Reader&, T&);
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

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
  // values in field order. Unknown keys are skipped with their value.
  template <class T>
  bool read_struct(std::string_view name, std::span<const Field<T>> fields, T& out);

  // Only whitespace may follow the top-level value.
  bool finish();

  // The first failure: "<message> at line L column C", or the message alone for a failure
  // without position.
  Error error() const;
  std::string error_text() const;

  // ---- building blocks for readers of other shapes ------------------------------------------
  // The next byte after whitespace, or -1 at the end of the text.
  int skip_whitespace();
  // Fails with "invalid type: <what is next>, expected <expected>".
  bool fail_invalid_type(std::string_view expected);
  // Fails with a data message that gets its position from the enclosing value.
  bool fail_data(std::string message);

 private:
  enum class Where { consumed, peeked };

  bool fail(std::string_view message, Where where);
  void fix_position();
  bool enter();
  void leave() { ++remaining_depth_; }
  bool at_end() const { return index_ >= text_.size(); }
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[index_]); }

  bool parse_ident(std::string_view rest);
  bool parse_string(std::string_view& out);
  bool parse_escape();
  bool decode_hex(uint16_t& out);
  bool skip_string();
  bool skip_escape();
  bool skip_number();

  struct Number {
    enum Kind { u64, i64, f64 } kind;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
  };
  bool parse_number(Number& out);
  bool parse_number_tail(bool negative, size_t start, Number& out);
  bool finish_float(bool negative, size_t start, Number& out);
  static std::string describe(const Number& number);

  bool begin_list();
  bool next_element(bool& first, bool& has);
  bool end_list(bool ok);
  bool begin_object();
  bool next_key(bool& first, bool& has, std::string_view& key);
  bool object_colon();
  bool end_object(bool ok);
  bool begin_array_struct();
  bool struct_invalid_length(size_t count, std::string_view name, size_t fields);

  std::string_view text_;
  size_t index_ = 0;
  int remaining_depth_ = kRecursionLimit;
  std::string scratch_;

  bool failed_ = false;
  bool positioned_ = false;
  size_t error_offset_ = 0;
  std::string message_;
};

template <class F>
bool Reader::read_list(F&& read_element) {
  if (!begin_list()) return false;
  bool first = true;
  bool ok = true;
  for (;;) {
    bool has = false;
    if (!next_element(first, has)) {
      ok = false;
      break;
    }
    if (!has) break;
    if (!read_element(*this)) {
      ok = false;
      break;
    }
  }
  return end_list(ok);
}

template <class T>
bool Reader::read_struct(std::string_view name, std::span<const Field<T>> fields, T& out) {
  assert(fields.size() <= 64 && "fields seen are kept in 64 bits");
  int next = skip_whitespace();
  if (next == '[') {
    // Array form: one element per field, in field order.
    if (!begin_array_struct()) return false;
    bool first = true;
    bool ok = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      bool has = false;
      if (!next_element(first, has)) {
        ok = false;
        break;
      }
      if (!has) {
        if (fields[i].presence == Presence::defaulted) continue;
        ok = struct_invalid_length(i, name, fields.size());
        break;
      }
      if (!fields[i].read(*this, out)) {
        ok = false;
        break;
      }
    }
    return end_list(ok);
  }
  if (next != '{') {
    std::string expected = "struct ";
    expected += name;
    return fail_invalid_type(expected);
  }
  if (!begin_object()) return false;
  uint64_t seen = 0;
  bool first = true;
  bool ok = true;
  for (;;) {
    bool has = false;
    std::string_view key;
    if (!next_key(first, has, key)) {
      ok = false;
      break;
    }
    if (!has) {
      for (size_t i = 0; i < fields.size() && ok; ++i) {
        if (fields[i].presence == Presence::required && !(seen & (uint64_t{1} << i))) {
          ok = fail_data("missing field `" + std::string(fields[i].key) + "`");
        }
      }
      break;
    }
    size_t found = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) {
        found = i;
        break;
      }
    }
    if (found == fields.size()) {
      if (!object_colon() || !skip_value()) {
        ok = false;
        break;
      }
      continue;
    }
    if (seen & (uint64_t{1} << found)) {
      ok = fail_data("duplicate field `" + std::string(fields[found].key) + "`");
      break;
    }
    seen |= uint64_t{1} << found;
    if (!object_colon() || !fields[found].read(*this, out)) {
      ok = false;
      break;
    }
  }
  return end_object(ok);
}

}  // namespace vt::json
