// Records: plain structs read from and written to JSON through a field table.
//
//   struct Settings {
//     std::optional<std::string> library_root;
//     std::string close_action = "exit";  // a defaulted field keeps the struct's own default
//     bool ai_include_lyrics = false;
//     static const json::Record& json_record();
//   };
//   const json::Record& Settings::json_record() {
//     static const json::Record r("Settings", {
//         json::field<&Settings::library_root>("libraryRoot", json::kDefaulted),
//         json::field<&Settings::close_action>("closeAction", json::kDefaulted),
//         json::field<&Settings::ai_include_lyrics>("aiIncludeLyrics", json::kDefaulted)});
//     return r;
//   }
//
// Reading (object form): keys match exactly; unknown keys are skipped with their values; a known
// key given twice fails with "duplicate field `k`"; at the closing brace the required keys are
// checked in declaration order ("missing field `k`"). Array form: the values in declaration order;
// only trailing kDefaulted fields may be left off ("invalid length n, expected struct R with m
// elements"); extra values fail ("trailing characters" in text, "invalid length n, expected fewer
// elements in array" for in-memory values). Any other value: "invalid type: ..., expected struct
// R". Writing: every field in declaration order (or in byte order of the keys, as the in-memory
// value lists them); an absent optional is written as null, or left out when the field says
// kOmitIfAbsent.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json/codec.h"

namespace vedided::json {

enum class Presence : std::uint8_t {
  kRequired,   // absent fails, in both forms
  kOptional,   // absent in an object reads as absent (std::optional); its array position is needed
  kDefaulted,  // absent keeps the record's default, in both forms (at the end of an array)
};
inline constexpr Presence kRequired = Presence::kRequired;
inline constexpr Presence kOptional = Presence::kOptional;
inline constexpr Presence kDefaulted = Presence::kDefaulted;

enum class Absent : std::uint8_t { kWriteNull, kOmit };
inline constexpr Absent kWriteNull = Absent::kWriteNull;
inline constexpr Absent kOmitIfAbsent = Absent::kOmit;

// One field of a record, type-erased. Made by field<&R::member>(key, ...).
struct FieldDef {
  std::string_view key;
  Presence presence = Presence::kRequired;
  Absent absent = Absent::kWriteNull;
  const ValueOps* ops = nullptr;
  void* (*member)(void* record) = nullptr;
  void (*write)(TextWriter& w, const void* member) = nullptr;
  void (*to_value)(nlohmann::json& out, const void* member) = nullptr;
  bool (*is_absent)(const void* member) = nullptr;  // set for std::optional members
};

// A record's name and field table (at most 64 fields, in declaration order).
class Record {
 public:
  Record(std::string_view name, std::initializer_list<FieldDef> fields);

  const std::string& name() const { return name_; }  // "Settings"
  const std::vector<FieldDef>& fields() const { return fields_; }
  // "struct Settings" and "struct Settings with 4 elements".
  const std::string& expected() const { return expected_; }
  const std::string& expected_array() const { return expected_array_; }
  // The field index of `key`, trying `hint` first; -1 when unknown.
  int find(std::string_view key, std::size_t hint) const;

  bool begin_object(ReadContext& ctx, void* record) const;
  bool begin_array(ReadContext& ctx, void* record) const;
  void write(TextWriter& w, const void* record) const;
  // The members in byte order of their keys, each value by its own codec: the text of to_value()
  // without building the value (the same text for records whose members are not records).
  void write_by_key(TextWriter& w, const void* record) const;
  nlohmann::json to_value(const void* record) const;

 private:
  void write_member(TextWriter& w, void* record, std::size_t i) const;

  std::string name_;
  std::vector<FieldDef> fields_;
  std::vector<std::string> quoted_keys_;
  std::vector<std::size_t> by_key_;  // field indices in byte order of their keys
  std::string expected_;
  std::string expected_array_;
};

template <class T>
concept RecordType = requires {
  { T::json_record() } -> std::same_as<const Record&>;
};

template <RecordType R>
struct Codec<R> {
  static std::string expected() { return R::json_record().expected(); }
  static bool scalar(ReadContext& ctx, void*, const Scalar& v) {
    return ctx.fail_invalid_type(v, R::json_record().expected());
  }
  static bool begin_object(ReadContext& ctx, void* obj) {
    return R::json_record().begin_object(ctx, obj);
  }
  static bool begin_array(ReadContext& ctx, void* obj) {
    return R::json_record().begin_array(ctx, obj);
  }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
  static void write(TextWriter& w, const R& v) { R::json_record().write(w, &v); }
  static nlohmann::json to_value(const R& v) { return R::json_record().to_value(&v); }
};

namespace detail {

template <class M>
struct member_pointer;
template <class C, class T>
struct member_pointer<T C::*> {
  using Class = C;
  using Type = T;
};

}  // namespace detail

// Declares the field stored in `Member` under `key`.
template <auto Member>
FieldDef field(std::string_view key, Presence presence = kRequired, Absent absent = kWriteNull) {
  using MP = detail::member_pointer<decltype(Member)>;
  using C = typename MP::Class;
  using T = typename MP::Type;
  FieldDef f;
  f.key = key;
  f.presence = presence;
  f.absent = absent;
  f.ops = &Codec<T>::ops;
  f.member = [](void* r) -> void* { return &(static_cast<C*>(r)->*Member); };
  f.write = [](TextWriter& w, const void* m) { Codec<T>::write(w, *static_cast<const T*>(m)); };
  f.to_value = [](nlohmann::json& out, const void* m) {
    out = Codec<T>::to_value(*static_cast<const T*>(m));
  };
  if constexpr (kIsOptional<T>) {
    f.is_absent = [](const void* m) { return !static_cast<const T*>(m)->has_value(); };
  }
  return f;
}

// Declares a field whose value is read as a whole nlohmann::json and turned into the member by
// `Fn(const nlohmann::json&, T&) -> Status` (see ReadVia); it is written by the member's own codec.
template <auto Member, auto Fn>
FieldDef field_via(std::string_view key, Presence presence = kRequired,
                   Absent absent = kWriteNull) {
  using T = typename detail::member_pointer<decltype(Member)>::Type;
  FieldDef f = field<Member>(key, presence, absent);
  f.ops = &ReadVia<T, Fn>::ops;
  return f;
}

}  // namespace vedided::json
