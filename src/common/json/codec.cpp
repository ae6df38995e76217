/*
 * Turns the reader's events into nlohmann::json values, and such values back into scalar events. A
 * scalar fills its slot at once; a container sets the slot to an empty object or array and pushes
 * a frame that hands out child slots with the same ops, so nesting repeats this path. ConvertFrame
 * instead builds a tree of its own and passes it to convert on closing.
 */
#include "common/json/codec.h"

namespace vedided::json {

namespace detail {

nlohmann::json scalar_to_value(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::kNull:
      return nullptr;
    case Scalar::Kind::kBool:
      return v.boolean;
    case Scalar::Kind::kUint:
      return v.uint;
    case Scalar::Kind::kInt:
      return v.sint;
    case Scalar::Kind::kDouble:
      return v.real;
    case Scalar::Kind::kString:
      return std::string(v.text);
  }
  return nullptr;
}

Scalar to_scalar(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  Scalar s;
  switch (v.type()) {
    case T::boolean:
      s.kind = Scalar::Kind::kBool;
      s.boolean = v.get<bool>();
      break;
    case T::number_unsigned:
      s.kind = Scalar::Kind::kUint;
      s.uint = v.get<std::uint64_t>();
      break;
    case T::number_integer: {
      const auto i = v.get<std::int64_t>();
      // The sign picks the kind: 5 held as a signed number becomes kUint and -5 becomes kInt. The
      // integer codec refuses every kInt for unsigned types, so a non-negative value must not
      // arrive as one.
      if (i >= 0) {
        s.kind = Scalar::Kind::kUint;
        s.uint = static_cast<std::uint64_t>(i);
      } else {
        s.kind = Scalar::Kind::kInt;
        s.sint = i;
      }
      break;
    }
    case T::number_float:
      s.kind = Scalar::Kind::kDouble;
      s.real = v.get<double>();
      break;
    case T::string:
      s.kind = Scalar::Kind::kString;
      // A reference, not a copy: text would dangle if it pointed into a local string.
      s.text = v.get_ref<const std::string&>();
      break;
    default:
      break;  // null (containers never come here)
  }
  return s;
}

namespace {

// One open object or array of an in-memory value being built.
class JsonFrame final : public Frame {
 public:
  explicit JsonFrame(nlohmann::json* node) : node_(node) {}
  bool key(ReadContext&, std::string_view key) override {
    // A key given twice keeps the later value.
    pending_ = &(*node_)[std::string(key)];
    *pending_ = nullptr;
    return true;
  }
  bool next(ReadContext&, Target& out) override {
    if (node_->is_array()) {
      // Arrays get no key() call to prepare a slot, so one is added here. push_back may move the
      // earlier elements, so a pointer from a previous next() must not be used after it.
      node_->push_back(nullptr);
      pending_ = &node_->back();
    }
    out = Target{&Codec<nlohmann::json>::ops, pending_};
    return true;
  }
  bool end(ReadContext&) override { return true; }

 private:
  nlohmann::json* node_;
  nlohmann::json* pending_ = nullptr;
};

}  // namespace

// The root starts as an empty container of the right kind, so {} and [] reach convert as such and
// next() can tell them apart.
ConvertFrame::ConvertFrame(bool object, void* target)
    : value_(object ? nlohmann::json::object() : nlohmann::json::array()), target_(target) {}

bool ConvertFrame::key(ReadContext&, std::string_view key) {
  pending_ = &value_[std::string(key)];
  *pending_ = nullptr;
  return true;
}

bool ConvertFrame::next(ReadContext&, Target& out) {
  if (value_.is_array()) {
    value_.push_back(nullptr);
    pending_ = &value_.back();
  }
  out = Target{&Codec<nlohmann::json>::ops, pending_};
  return true;
}

bool ConvertFrame::end(ReadContext& ctx) {
  // The target is first handed on here, once the tree is complete; until then this frame leaves it
  // untouched.
  Status st = convert(value_, target_);
  return st.ok() ? true : ctx.fail_after(st.error());
}

}  // namespace detail

bool Codec<nlohmann::json>::scalar(ReadContext&, void* obj, const Scalar& v) {
  *static_cast<nlohmann::json*>(obj) = detail::scalar_to_value(v);
  return true;
}

bool Codec<nlohmann::json>::begin_object(ReadContext& ctx, void* obj) {
  auto* node = static_cast<nlohmann::json*>(obj);
  *node = nlohmann::json::object();
  return ctx.push<detail::JsonFrame>(node);
}

bool Codec<nlohmann::json>::begin_array(ReadContext& ctx, void* obj) {
  auto* node = static_cast<nlohmann::json*>(obj);
  *node = nlohmann::json::array();
  return ctx.push<detail::JsonFrame>(node);
}

const ValueOps Codec<nlohmann::json>::ops{
    &Codec<nlohmann::json>::expected, &Codec<nlohmann::json>::scalar,
    &Codec<nlohmann::json>::begin_object, &Codec<nlohmann::json>::begin_array};

}  // namespace vedided::json
