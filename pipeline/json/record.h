// Records as tables of fields, one row per field (key, presence, member), that drive both the
// reader and the writer:
//
//   template <>
//   struct json::RecordInfo<SlideEntry> {
//     static constexpr std::string_view name = "SlideEntry";
//     static constexpr std::array fields = {
//         json::field<&SlideEntry::index>("index", json::Presence::required), ...};
//   };
//
// A member is read and written after its type: double (f64), uint32_t (u32), int64_t and bool
// (written only), std::string, std::optional of these (null for none), std::vector (a list) and
// other records (nested objects).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/json/json.h"
#include "pipeline/json/reader.h"

namespace vt::json {

// Specialised for each record with `name` (as in "struct Mapping") and `fields`.
template <class T>
struct RecordInfo;

template <class T>
concept Record = requires {
  RecordInfo<T>::name;
  RecordInfo<T>::fields;
};

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(Reader&, T&);  // null for a record that is only written
  nlohmann::ordered_json (*write)(const T&);
};

// ---- one member after its type --------------------------------------------------------------

inline bool read_member(Reader& r, double& out) {
  return r.read_f64(out);
}
inline bool read_member(Reader& r, uint32_t& out) {
  return r.read_u32(out);
}
inline bool read_member(Reader& r, std::string& out) {
  return r.read_string(out);
}
inline bool read_member(Reader& r, std::optional<std::string>& out) {
  return r.read_optional_string(out);
}
inline bool read_member(Reader& r, std::optional<double>& out) {
  return r.read_optional_f64(out);
}
template <class E>
bool read_member(Reader& r, std::vector<E>& out);
template <Record R>
bool read_member(Reader& r, R& out);

template <class M>
nlohmann::ordered_json write_member(const M& value) {
  return value;
}
template <class M>
nlohmann::ordered_json write_member(const std::optional<M>& value);
template <class E>
nlohmann::ordered_json write_member(const std::vector<E>& list);
template <Record R>
nlohmann::ordered_json write_member(const R& record);

template <class E>
bool read_member(Reader& r, std::vector<E>& out) {
  return r.read_list([&out](Reader& e) { return read_member(e, out.emplace_back()); });
}

template <Record R>
bool read_member(Reader& r, R& out) {
  return r.read_struct(RecordInfo<R>::name, RecordInfo<R>::fields, out);
}

template <class M>
nlohmann::ordered_json write_member(const std::optional<M>& value) {
  if (!value) return nullptr;
  return write_member(*value);
}

template <class E>
nlohmann::ordered_json write_member(const std::vector<E>& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const E& element : list) out.push_back(write_member(element));
  return out;
}

// An object with every field, in field order; optional ones as null when none.
template <Record R>
nlohmann::ordered_json write_member(const R& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const Field<R>& f : RecordInfo<R>::fields) out[std::string(f.key)] = f.write(record);
  return out;
}

// ---- rows -----------------------------------------------------------------------------------

template <auto Member>
struct MemberOf;
template <class T, class M, M T::*Member>
struct MemberOf<Member> {
  using Record = T;
  using Type = M;
};

// The row of the member `Member` under `key`.
template <auto Member>
constexpr Field<typename MemberOf<Member>::Record> field(std::string_view key, Presence presence) {
  using T = typename MemberOf<Member>::Record;
  using M = typename MemberOf<Member>::Type;
  bool (*read)(Reader&, T&) = nullptr;
  if constexpr (requires(Reader & r, M & m) { read_member(r, m); }) {
    read = [](Reader& r, T& out) { return read_member(r, out.*Member); };
  }
  return {key, presence, read, [](const T& in) { return write_member(in.*Member); }};
}

// The row of a member that is only written, as the value `as` gives for it (an enumeration by
// its name): `field_as<&ProgressEvent::stage, stage_name>("stage", Presence::required)`.
template <auto Member, auto as>
constexpr Field<typename MemberOf<Member>::Record> field_as(std::string_view key,
                                                            Presence presence) {
  using T = typename MemberOf<Member>::Record;
  return {key, presence, nullptr,
          [](const T& in) -> nlohmann::ordered_json { return as(in.*Member); }};
}

// ---- whole texts ----------------------------------------------------------------------------

// A whole text holding one record; errors "<message> at line L column C".
template <Record R>
Result<R> read_record(std::string_view text) {
  Reader reader(text);
  R record{};
  if (!read_member(reader, record) || !reader.finish()) return reader.error();
  return record;
}

// A record from a value already parsed (an object or an array of the field values); errors are
// the message alone, and an array longer than the fields fails.
template <Record R>
Result<R> read_record(const nlohmann::json& value) {
  const std::string text = to_compact(value);
  Reader reader(text, Origin::value);
  R record{};
  if (!read_member(reader, record) || !reader.finish()) return reader.error();
  return record;
}

template <Record R>
nlohmann::ordered_json record_value(const R& record) {
  return write_member(record);
}

}  // namespace vt::json
