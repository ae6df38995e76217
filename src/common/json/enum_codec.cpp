#include "common/json/enum_codec.h"

namespace vedided::json {

namespace {

constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

// The index of `name` in `names`, or names.size().
std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  std::size_t i = 0;
  while (i < names.size() && names[i] != name) ++i;
  return i;
}

// Any value, skipped; only a frame to stand in for a container that is not read.
class SkipFrame final : public Frame {
 public:
  bool key(ReadContext&, std::string_view) override { return true; }
  bool next(ReadContext&, Target& out) override {
    out = Target{};
    return true;
  }
  bool end(ReadContext&) override { return true; }
};

// The object form {"name": null}. The verdict waits for the closing brace, so that the failures
// come in the order an in-memory value is judged in: the number of keys, the name, the value.
class EnumObjectFrame final : public Frame {
 public:
  EnumObjectFrame(const detail::EnumTable* table, void* obj) : table_(table), obj_(obj) {}

  bool key(ReadContext& ctx, std::string_view key) override {
    if (++keys_ > 1) return ctx.fail(std::string(kSingleKey));
    name_.assign(key.data(), key.size());
    return true;
  }
  bool next(ReadContext&, Target& out) override {
    out = Target{&kUnitOps, this};
    return true;
  }
  bool end(ReadContext& ctx) override {
    if (keys_ != 1) return ctx.fail(std::string(kSingleKey));
    const std::size_t i = find_name(table_->names, name_);
    if (i == table_->names.size()) return ctx.fail(unknown_variant(name_, table_->names));
    if (!found_.empty()) return ctx.fail("invalid type: " + found_ + ", expected unit");
    table_->store(obj_, i);
    return true;
  }

 private:
  // The member's value: null is the unit; anything else is noted and skipped.
  static std::string expected_unit() { return "unit"; }
  static bool unit_scalar(ReadContext&, void* self, const Scalar& v) {
    if (v.kind != Scalar::Kind::kNull) static_cast<EnumObjectFrame*>(self)->found_ = describe(v);
    return true;
  }
  static bool unit_object(ReadContext& ctx, void* self) {
    static_cast<EnumObjectFrame*>(self)->found_ = "map";
    return ctx.push<SkipFrame>();
  }
  static bool unit_array(ReadContext& ctx, void* self) {
    static_cast<EnumObjectFrame*>(self)->found_ = "sequence";
    return ctx.push<SkipFrame>();
  }
  static constexpr ValueOps kUnitOps{&expected_unit, &unit_scalar, &unit_object, &unit_array};

  const detail::EnumTable* table_;
  void* obj_;
  int keys_ = 0;
  std::string name_;
  std::string found_;  // the description of a value other than null
};

}  // namespace

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += name;
  out += "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

namespace detail {

bool enum_scalar(ReadContext& ctx, const EnumTable& table, void* obj, const Scalar& v) {
  if (v.kind != Scalar::Kind::kString) return ctx.fail_invalid_type(v, "string or map");
  const std::size_t i = find_name(table.names, v.text);
  if (i == table.names.size()) return ctx.fail(unknown_variant(v.text, table.names));
  table.store(obj, i);
  return true;
}

bool enum_begin_object(ReadContext& ctx, const EnumTable& table, void* obj) {
  return ctx.push<EnumObjectFrame>(&table, obj);
}

}  // namespace detail

}  // namespace vedided::json
