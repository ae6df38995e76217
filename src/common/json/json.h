// Strict typed JSON: read_text / read_value turn JSON text or an in-memory nlohmann::json into any
// type with a Codec (records, lists, maps, scalars, enums); write_text / write_to / to_value write
// them back.
// All functions are pure and may be called from any thread; failures come back as Result errors
// (text errors end with " at line L column C"; value errors carry no position).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/codec.h"
#include "common/json/enum_codec.h"
#include "common/json/read.h"
#include "common/json/record.h"
#include "common/json/write.h"
#include "common/result.h"

namespace vedided::json {

// The ResetFn of a root target of type T, for callers of read_text_into.
template <class T>
void reset_to_default(void* obj) {
  *static_cast<T*>(obj) = T{};
}

namespace detail {
template <class T>
Result<T> read_text(std::string_view text, bool nul_terminated, const ReadOptions& options) {
  T out{};
  std::string error;
  if (!read_text_into(text, nul_terminated, Target{&Codec<T>::ops, &out}, options, error,
                      &reset_to_default<T>)) {
    return make_error(std::move(error));
  }
  return out;
}
}  // namespace detail

// Reads one whole document: one JSON value with only JSON white space around it. The std::string
// and C string forms parse fastest (their text is NUL-terminated).
template <class T>
Result<T> read_text(const std::string& text, const ReadOptions& options = {}) {
  return detail::read_text<T>(text, true, options);
}
template <class T>
Result<T> read_text(const char* text, const ReadOptions& options = {}) {
  return detail::read_text<T>(text, true, options);
}
template <class T>
Result<T> read_text(std::string_view text, const ReadOptions& options = {}) {
  return detail::read_text<T>(text, false, options);
}
// The same over text followed by a NUL byte that is not part of it (text.data()[text.size()] is
// '\0', as in a file buffer), which parses as fast as a std::string.
template <class T>
Result<T> read_nul_terminated(std::string_view text, const ReadOptions& options = {}) {
  return detail::read_text<T>(text, true, options);
}

// Reads an in-memory value (command arguments): accepts and refuses what read_text does, members
// being taken in the byte order of their keys.
template <class T>
Result<T> read_value(const nlohmann::json& value) {
  T out{};
  std::string error;
  if (!read_value_into(value, Target{&Codec<T>::ops, &out}, error)) {
    return make_error(std::move(error));
  }
  return out;
}

// A key given twice in one object: the keys of the members leading from the root down to that
// object (array elements add none), and the key itself.
struct RepeatedKey {
  bool found = false;
  std::vector<std::string> path;
  std::string key;
};

// Parses one whole document into an in-memory value by read_text's rules (the same numbers,
// strings and nesting limit). A key given twice in one object fails with "duplicate field `{key}`"
// at its position; when `repeated` is given, the first such key is recorded there instead and the
// later value kept.
Result<nlohmann::json> parse_value(std::string_view text, RepeatedKey* repeated = nullptr);

// Appends the JSON text of `value` to `out`.
template <class T>
void append_text(std::string& out, const T& value, Layout layout = Layout::kCompact) {
  TextWriter w(out, layout);
  Codec<T>::write(w, value);
}

template <class T>
std::string write_text(const T& value, Layout layout = Layout::kCompact) {
  std::string out;
  out.reserve(256);
  append_text(out, value, layout);
  return out;
}

// The size of the pieces write_to hands to its sink.
inline constexpr std::size_t kStreamPiece = std::size_t{1} << 20;

// Writes the same text as write_text to `sink`, in pieces of about `piece` bytes through one buffer
// of that size, for documents too large to build whole in memory.
template <class T>
void write_to(TextSink& sink, const T& value, Layout layout = Layout::kCompact,
              std::size_t piece = kStreamPiece) {
  std::string buffer;
  buffer.reserve(piece + piece / 4);
  TextWriter w(buffer, layout, sink, piece);
  Codec<T>::write(w, value);
  w.finish();
}

// The in-memory value of `value` (objects keep their members in byte order of their keys).
template <class T>
nlohmann::json to_value(const T& value) {
  return Codec<T>::to_value(value);
}

}  // namespace vedided::json
