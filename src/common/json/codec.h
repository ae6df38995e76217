// Codec<T>: how a C++ type is read from and written to JSON. Provided for std::string, bool,
// integers of every width (refusing fractions, exponents and values outside the width), double,
// std::optional<T> (null reads as absent), std::vector<T>, std::map / std::unordered_map from text,
// nlohmann::json (any value, stored unchanged), and records (record.h). Special readers are made
// with ReadVia<T, Fn>, which reads the whole value as nlohmann::json and converts it with Fn.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/read.h"
#include "common/json/write.h"
#include "common/result.h"

namespace vedided::json {

template <class T, class Enable = void>
struct Codec;

// What a value is, in the reader's error words: null, boolean `true`, integer `5`, floating point
// `1.0`, string "x", sequence, map.
std::string describe(const Scalar& value);
std::string describe(const nlohmann::json& value);
// A finite double's shortest round-trip digits in plain decimal form, never an exponent: 60, 61.5,
// 100000000000000000000000 (1e23), 0.0000001.
std::string plain_decimal(double value);
// A float as the error texts show it: plain_decimal with ".0" on whole numbers.
std::string float_display(double value);

namespace detail {

// Codec functions for kinds that take only scalars.
template <class C>
bool refuse_object(ReadContext& ctx, void*) {
  return ctx.fail_invalid_container(true, C::expected());
}
template <class C>
bool refuse_array(ReadContext& ctx, void*) {
  return ctx.fail_invalid_container(false, C::expected());
}

template <class C>
constexpr ValueOps scalar_ops() {
  return ValueOps{&C::expected, &C::scalar, &refuse_object<C>, &refuse_array<C>};
}

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class T>
inline constexpr bool kIsOptional = detail::is_optional<T>::value;

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    if (v.kind != Scalar::Kind::kString) return ctx.fail_invalid_type(v, "a string");
    static_cast<std::string*>(obj)->assign(v.text.data(), v.text.size());
    return true;
  }
  static constexpr ValueOps ops = detail::scalar_ops<Codec>();
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    if (v.kind != Scalar::Kind::kBool) return ctx.fail_invalid_type(v, "a boolean");
    *static_cast<bool*>(obj) = v.boolean;
    return true;
  }
  static constexpr ValueOps ops = detail::scalar_ops<Codec>();
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static nlohmann::json to_value(bool v) { return v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view kName = detail::integer_name<T>();
  static std::string expected() { return std::string(kName); }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    T& out = *static_cast<T*>(obj);
    if (v.kind == Scalar::Kind::kUint) {
      if (v.uint > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return ctx.fail_invalid_integer(v.uint, kName);
      }
      out = static_cast<T>(v.uint);
      return true;
    }
    if (v.kind == Scalar::Kind::kInt) {
      if constexpr (std::is_signed_v<T>) {
        if (v.sint >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(v.sint);
          return true;
        }
      }
      return ctx.fail_invalid_integer(v.sint, kName);
    }
    return ctx.fail_invalid_type(v, kName);
  }
  static constexpr ValueOps ops = detail::scalar_ops<Codec>();
  static void write(TextWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
  static nlohmann::json to_value(T v) { return v; }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    double& out = *static_cast<double*>(obj);
    switch (v.kind) {
      case Scalar::Kind::kUint:
        out = static_cast<double>(v.uint);
        return true;
      case Scalar::Kind::kInt:
        out = static_cast<double>(v.sint);
        return true;
      case Scalar::Kind::kDouble:
        out = v.real;
        return true;
      default:
        return ctx.fail_invalid_type(v, "f64");
    }
  }
  static constexpr ValueOps ops = detail::scalar_ops<Codec>();
  static void write(TextWriter& w, double v) { w.f64(v); }
  static nlohmann::json to_value(double v) {
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
  }
};

// Optional values: null (or, in a record, an absent key) gives nullopt; the writer writes null.
template <class T>
struct Codec<std::optional<T>> {
  using Inner = Codec<T>;
  static std::string expected() { return Inner::expected(); }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    auto& out = *static_cast<std::optional<T>*>(obj);
    if (v.kind == Scalar::Kind::kNull) {
      out.reset();
      return true;
    }
    return Inner::ops.scalar(ctx, &out.emplace(), v);
  }
  static bool begin_object(ReadContext& ctx, void* obj) {
    return Inner::ops.begin_object(ctx, &static_cast<std::optional<T>*>(obj)->emplace());
  }
  static bool begin_array(ReadContext& ctx, void* obj) {
    return Inner::ops.begin_array(ctx, &static_cast<std::optional<T>*>(obj)->emplace());
  }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
  static void write(TextWriter& w, const std::optional<T>& v) {
    if (v) {
      Inner::write(w, *v);
    } else {
      w.null();
    }
  }
  static nlohmann::json to_value(const std::optional<T>& v) {
    return v ? Inner::to_value(*v) : nlohmann::json(nullptr);
  }
};

namespace detail {

template <class Vec>
class ListFrame final : public Frame {
 public:
  explicit ListFrame(Vec* list) : list_(list) {}
  bool next(ReadContext&, Target& out) override {
    out = Target{&Codec<typename Vec::value_type>::ops, &list_->emplace_back()};
    return true;
  }
  bool end(ReadContext&) override { return true; }

 private:
  Vec* list_;
};

template <class Map>
class MapFrame final : public Frame {
 public:
  explicit MapFrame(Map* map) : map_(map) {}
  bool key(ReadContext&, std::string_view key) override {
    // A key given twice keeps the later value.
    auto it = map_->insert_or_assign(std::string(key), typename Map::mapped_type{}).first;
    pending_ = &it->second;
    return true;
  }
  bool next(ReadContext&, Target& out) override {
    out = Target{&Codec<typename Map::mapped_type>::ops, pending_};
    return true;
  }
  bool end(ReadContext&) override { return true; }

 private:
  Map* map_;
  typename Map::mapped_type* pending_ = nullptr;
};

template <class T>
void write_list(TextWriter& w, const std::vector<T>& list) {
  w.begin_array();
  std::string& out = w.out();
  const std::size_t start = out.size();
  std::size_t done = 0;
  for (const T& item : list) {
    Codec<T>::write(w, item);
    // After a few elements, reserve room for the rest so that a large list grows the buffer once
    // (a streaming writer keeps only a piece in the buffer).
    if (++done == 8 && list.size() > 64 && !w.streaming()) {
      const std::size_t per_item = (out.size() - start) / done + 1;
      const std::size_t want = out.size() + per_item * (list.size() - done) * 5 / 4;
      if (want > out.capacity()) out.reserve(want);
    }
  }
  w.end_array();
}

template <class Map>
struct MapCodec {
  using V = typename Map::mapped_type;
  static std::string expected() { return "a map"; }
  static bool scalar(ReadContext& ctx, void*, const Scalar& v) {
    return ctx.fail_invalid_type(v, "a map");
  }
  static bool begin_object(ReadContext& ctx, void* obj) {
    static_cast<Map*>(obj)->clear();
    return ctx.push<MapFrame<Map>>(static_cast<Map*>(obj));
  }
  static bool begin_array(ReadContext& ctx, void*) {
    return ctx.fail_invalid_container(false, "a map");
  }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
  static void write(TextWriter& w, const Map& map) {
    w.begin_object();
    for (const auto& [k, v] : map) {
      w.key(k);
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
  static nlohmann::json to_value(const Map& map) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : map) out[k] = Codec<V>::to_value(v);
    return out;
  }
};

}  // namespace detail

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static bool scalar(ReadContext& ctx, void*, const Scalar& v) {
    return ctx.fail_invalid_type(v, "a sequence");
  }
  static bool begin_object(ReadContext& ctx, void*) {
    return ctx.fail_invalid_container(true, "a sequence");
  }
  static bool begin_array(ReadContext& ctx, void* obj) {
    auto* list = static_cast<std::vector<T>*>(obj);
    list->clear();
    return ctx.push<detail::ListFrame<std::vector<T>>>(list);
  }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
  static void write(TextWriter& w, const std::vector<T>& list) { detail::write_list(w, list); }
  static nlohmann::json to_value(const std::vector<T>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const T& item : list) out.push_back(Codec<T>::to_value(item));
    return out;
  }
};

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> : detail::MapCodec<std::map<std::string, V, C, A>> {};
template <class V, class H, class E, class A>
struct Codec<std::unordered_map<std::string, V, H, E, A>>
    : detail::MapCodec<std::unordered_map<std::string, V, H, E, A>> {};

// Any JSON value, stored as it came (a key given twice in an object keeps the later value).
template <>
struct Codec<nlohmann::json> {
  static std::string expected() { return "any valid JSON value"; }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v);
  static bool begin_object(ReadContext& ctx, void* obj);
  static bool begin_array(ReadContext& ctx, void* obj);
  static const ValueOps ops;
  static void write(TextWriter& w, const nlohmann::json& v) { w.value(v); }
  static nlohmann::json to_value(const nlohmann::json& v) { return v; }
};

namespace detail {

// A frame that collects one whole value as nlohmann::json and converts it when it closes.
class ConvertFrame : public Frame {
 public:
  ConvertFrame(bool object, void* target);
  bool key(ReadContext& ctx, std::string_view key) override;
  bool next(ReadContext& ctx, Target& out) override;
  bool end(ReadContext& ctx) override;

 protected:
  virtual Status convert(const nlohmann::json& value, void* target) = 0;

 private:
  nlohmann::json value_;
  nlohmann::json* pending_ = nullptr;
  void* target_;
};

nlohmann::json scalar_to_value(const Scalar& v);
// The scalar event of a non-container value (its text refers into `v`).
Scalar to_scalar(const nlohmann::json& v);

}  // namespace detail

// Reads the whole value as nlohmann::json, then `Fn(const nlohmann::json&, T&) -> Status` turns it
// into T; Fn's error text becomes the read error (with the position after the value). Writing uses
// T's own codec.
template <class T, auto Fn>
struct ReadVia {
  class Frame final : public detail::ConvertFrame {
   public:
    using ConvertFrame::ConvertFrame;

   protected:
    Status convert(const nlohmann::json& value, void* target) override {
      return Fn(value, *static_cast<T*>(target));
    }
  };
  static std::string expected() { return Codec<T>::expected(); }
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v) {
    Status st = Fn(detail::scalar_to_value(v), *static_cast<T*>(obj));
    return st.ok() ? true : ctx.fail(st.error());
  }
  static bool begin_object(ReadContext& ctx, void* obj) { return ctx.push<Frame>(true, obj); }
  static bool begin_array(ReadContext& ctx, void* obj) { return ctx.push<Frame>(false, obj); }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
};

// Reads one whole JSON value into a nlohmann::json root target (used by read_value).
bool read_value_into(const nlohmann::json& value, Target root, std::string& error);

}  // namespace vedided::json
