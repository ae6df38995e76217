// Record fields that name files: read like text, but a text holding a NUL is refused with
// "`{key}` contains a NUL character", since a system call would end the name at the NUL and act
// on another file. Written like any text. For std::string, std::optional<std::string> and
// std::vector<std::string> members:
//
//   json::path_field<&TrackV2::abs_path>("absPath", json::kRequired)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json/record.h"

namespace vedided::json {

inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// "`{key}` contains a NUL character".
std::string nul_in_path_message(std::string_view key);

namespace detail {

// The reading functions of one path field; `key` is set when the field is declared.
template <auto Member>
struct PathFieldOps {
  using T = typename member_pointer<decltype(Member)>::Type;
  using Text = Codec<std::string>;
  static inline std::string_view key;

  static bool text(ReadContext& ctx, void* obj, const Scalar& v) {
    if (v.kind == Scalar::Kind::kString && has_nul(v.text)) {
      return ctx.fail(nul_in_path_message(key));
    }
    return Text::scalar(ctx, obj, v);
  }
  static constexpr ValueOps text_ops{&Text::expected, &text, &refuse_object<Text>,
                                     &refuse_array<Text>};

  class ListFrame final : public Frame {
   public:
    explicit ListFrame(std::vector<std::string>* list) : list_(list) {}
    bool next(ReadContext&, Target& out) override {
      out = Target{&text_ops, &list_->emplace_back()};
      return true;
    }
    bool end(ReadContext&) override { return true; }

   private:
    std::vector<std::string>* list_;
  };

  static bool optional_text(ReadContext& ctx, void* obj, const Scalar& v) {
    auto& out = *static_cast<std::optional<std::string>*>(obj);
    if (v.kind == Scalar::Kind::kNull) {
      out.reset();
      return true;
    }
    return text(ctx, &out.emplace(), v);
  }
  static bool begin_list(ReadContext& ctx, void* obj) {
    auto* list = static_cast<std::vector<std::string>*>(obj);
    list->clear();
    return ctx.push<ListFrame>(list);
  }

  static constexpr ValueOps make_ops() {
    if constexpr (std::is_same_v<T, std::string>) {
      return text_ops;
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return ValueOps{&Codec<T>::expected, &optional_text, Codec<T>::ops.begin_object,
                      Codec<T>::ops.begin_array};
    } else {
      static_assert(std::is_same_v<T, std::vector<std::string>>, "a path field holds text");
      return ValueOps{&Codec<T>::expected, Codec<T>::ops.scalar, Codec<T>::ops.begin_object,
                      &begin_list};
    }
  }
  static constexpr ValueOps ops = make_ops();
};

}  // namespace detail

template <auto Member>
FieldDef path_field(std::string_view key, Presence presence = kRequired,
                    Absent absent = kWriteNull) {
  FieldDef f = field<Member>(key, presence, absent);
  detail::PathFieldOps<Member>::key = key;
  f.ops = &detail::PathFieldOps<Member>::ops;
  return f;
}

}  // namespace vedided::json
