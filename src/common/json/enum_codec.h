// Enumerations read and written as JSON strings. A type whose values 0..N-1 are named by a table of
// N strings gets its codec from EnumCodec:
//
//   struct Color {
//     enum Value : std::uint8_t { kRed, kGreen };
//     ...  // converts to and from Value
//   };
//   inline constexpr std::array<std::string_view, 2> kColorNames = {"red", "green"};
//   template <>
//   struct json::Codec<Color> : json::EnumCodec<Color, kColorNames, Color::Value> {};
//
// (a plain enum type leaves out the third argument). Writing gives the value's name. Reading takes
// the name as a string, or as the only key of an object whose value is null ({"red": null});
// names match exactly, case included. Errors: "unknown variant `x`, expected one of `red`,
// `green`"; another kind of value: "invalid type: {found}, expected string or map"; an object with
// no key or more than one: "invalid value: map, expected map with a single key"; a value other
// than null under the key: "invalid type: {found}, expected unit". An object's failures are judged
// in that order, as for an in-memory value, whatever the order of its keys. From text every error
// ends with " at line L column C".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json/codec.h"

namespace vedided::json {

// "unknown variant `{name}`, expected one of `a`, `b`, ..."
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

namespace detail {

// What the typed part of an enumeration codec gives its shared reader.
struct EnumTable {
  std::span<const std::string_view> names;
  void (*store)(void* obj, std::size_t index);
};

bool enum_scalar(ReadContext& ctx, const EnumTable& table, void* obj, const Scalar& v);
bool enum_begin_object(ReadContext& ctx, const EnumTable& table, void* obj);

}  // namespace detail

template <class T, const auto& kNames, class E = T>
struct EnumCodec {
  static std::size_t index_of(T v) { return static_cast<std::size_t>(static_cast<E>(v)); }
  static std::string_view name_of(T v) {
    const std::size_t i = index_of(v);
    return i < kNames.size() ? std::string_view(kNames[i]) : std::string_view();
  }
  static constexpr detail::EnumTable kTable{
      std::span<const std::string_view>(kNames.data(), kNames.size()),
      [](void* obj, std::size_t i) { *static_cast<T*>(obj) = T(static_cast<E>(i)); }};

  static std::string expected() { return "string or map"; }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    return detail::enum_scalar(ctx, kTable, obj, v);
  }
  static bool begin_object(ReadContext& ctx, void* obj) {
    return detail::enum_begin_object(ctx, kTable, obj);
  }
  static bool begin_array(ReadContext& ctx, void*) {
    return ctx.fail_invalid_container(false, "string or map");
  }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
  static void write(TextWriter& w, T v) { w.string(name_of(v)); }
  static nlohmann::json to_value(T v) { return std::string(name_of(v)); }
};

}  // namespace vedided::json
