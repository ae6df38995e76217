// Writing a command body's result as the compact JSON text of its reply, with the JSON core's
// writer (shortest round-trip numbers, lossless UTF-8, records in their declaration order).
//
//   nothing (Status)            null
//   any type with a json Codec  its codec's text: bool, integers, double, std::string,
//                               std::optional<T> (null when empty), std::vector<T> (bytes as
//                               integers 0..255), maps from text, nlohmann::json, records
//   std::pair<A, B>             a two-element array (the picture bytes and their MIME type)
//   std::map<size_t, T>         an object keyed by the position in decimal
//   JsonText                    the text as it stands (already serialised), moved, never copied
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json/json.h"

namespace vedided::shell {

// Compact JSON text produced elsewhere; moved into the reply without a copy.
struct JsonText {
  std::string text;
};

template <class T>
concept HasJsonCodec = requires(json::TextWriter& w, const T& v) {
  json::Codec<T>::write(w, v);
};

template <class T>
void write_reply_json(std::string& out, const T& value);
template <class A, class B>
void write_reply_json(std::string& out, const std::pair<A, B>& value);
template <class T>
void write_reply_json(std::string& out, const std::map<std::size_t, T>& entries);
template <class T>
void write_reply_json(std::string& out, const std::optional<T>& value);
template <class T>
void write_reply_json(std::string& out, const std::vector<T>& items);

inline void write_reply_json(std::string& out, const JsonText& value) { out += value.text; }

template <class A, class B>
void write_reply_json(std::string& out, const std::pair<A, B>& value) {
  out += '[';
  write_reply_json(out, value.first);
  out += ',';
  write_reply_json(out, value.second);
  out += ']';
}

template <class T>
void write_reply_json(std::string& out, const std::map<std::size_t, T>& entries) {
  out += '{';
  bool first = true;
  for (const auto& [position, entry] : entries) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += std::to_string(position);
    out += "\":";
    write_reply_json(out, entry);
  }
  out += '}';
}

// Optionals and lists of values that only these writers know (pairs, position maps).
template <class T>
void write_reply_json(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "null";
  } else {
    write_reply_json(out, *value);
  }
}

template <class T>
void write_reply_json(std::string& out, const std::vector<T>& items) {
  if constexpr (HasJsonCodec<T>) {
    json::append_text(out, items);
  } else {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      write_reply_json(out, items[i]);
    }
    out += ']';
  }
}

template <class T>
void write_reply_json(std::string& out, const T& value) {
  static_assert(HasJsonCodec<T>, "no JSON writer for this result type");
  json::append_text(out, value);
}

// The reply text of a result value. JsonText is moved through without a copy.
template <class T>
std::string reply_json_text(T&& value) {
  if constexpr (std::is_same_v<std::decay_t<T>, JsonText>) {
    return std::move(value.text);
  } else {
    std::string out;
    write_reply_json(out, value);
    return out;
  }
}

}  // namespace vedided::shell
