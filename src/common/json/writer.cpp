/*
 * Turns a sequence of writer calls, or a whole in-memory value walked recursively, into JSON text
 * appended to one buffer. Scalars, keys and opening brackets first go through before_value(),
 * which places the comma and line break using the depth and two flags shared by all levels.
 * Strings and keys made here are escaped by append_quoted(). Closing a container may pass the
 * buffer to the sink, so a streaming caller must end with finish() to send the remainder.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/json/write.h"

namespace vedided::json {

namespace {

// For each byte: 0 when it is written as it stands, else the letter after the backslash
// ('u' for the \u00xx form).
constexpr auto kEscape = [] {
  struct Table {
    char v[256] = {};
  } t;
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  // These must follow the loop: they replace its 'u' with the short form. Bytes from 0x80 up stay
  // 0, so UTF-8 passes unchanged.
  t.v['\b'] = 'b';
  t.v['\f'] = 'f';
  t.v['\n'] = 'n';
  t.v['\r'] = 'r';
  t.v['\t'] = 't';
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  return t;
}();

// Whether any of the eight bytes of `x` is a control character, '"' or '\\'. Exact for the
// question "any": a borrow can only spread from a byte that already answers it.
inline bool any_to_escape(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // The top bit of a byte survives only if the byte is below 0x20: 0x1F - 0x20 wraps to 0xFF,
  // while 0x20 gives 0. Masking with ~x drops bytes from 0x80 up.
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x;
  // The xor turns a matching byte into 0, the only value below 1, so the same borrow test finds
  // it.
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t b = x ^ (kOnes * '\\');
  const std::uint64_t quote = (q - kOnes) & ~q;
  const std::uint64_t backslash = (b - kOnes) & ~b;
  return ((below_space | quote | backslash) & kHigh) != 0;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  // Start of the bytes not yet copied; they are appended in one go when an escape or the end is
  // reached. For a"b that is a, then \", then b.
  const char* run = p;
  for (; p < end; ++p) {
    // Eight bytes at a time past the ones written as they stand.
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, sizeof x);
      if (any_to_escape(x)) break;
      p += 8;
    }
    // The eight-byte steps can use up the text exactly, as with 16 plain bytes, and *p must not be
    // read then.
    if (p == end) break;
    const char e = kEscape.v[static_cast<unsigned char>(*p)];
    // The word held a byte to escape, but perhaps not this one; move one byte on and try again.
    if (e == 0) continue;
    out.append(run, p);
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, 6);
    } else {
      const char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

void TextWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void TextWriter::before_value() {
  // The key has already written the comma and indent for this member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) out_.push_back(',');
  if (pretty_) newline_indent();
  first_ = false;
}

void TextWriter::begin_object() {
  before_value();
  out_.push_back('{');
  ++depth_;
  first_ = true;
}

void TextWriter::end_object() {
  // Lowered first, so that the closing bracket lines up with the line that opened the container.
  --depth_;
  if (!first_ && pretty_) newline_indent();
  out_.push_back('}');
  // The closed container is itself an element of its parent, so the next sibling needs a comma.
  // This is why one flag serves all depths.
  first_ = false;
  after_container();
}

void TextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  ++depth_;
  first_ = true;
}

void TextWriter::end_array() {
  --depth_;
  if (!first_ && pretty_) newline_indent();
  out_.push_back(']');
  first_ = false;
  after_container();
}

void TextWriter::finish() {
  if (sink_ == nullptr || out_.empty()) return;
  // The view points into the buffer cleared next, so a sink must use or copy the bytes before
  // returning.
  sink_->write(out_);
  out_.clear();
}

void TextWriter::key(std::string_view key) {
  before_value();
  append_quoted(out_, key);
  if (pretty_) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void TextWriter::quoted_key(std::string_view quoted) {
  before_value();
  out_.append(quoted);
  if (pretty_) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void TextWriter::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
}

void TextWriter::u64(std::uint64_t value) {
  before_value();
  // The longest 64-bit value takes 20 characters, sign included; to_chars adds no NUL, so its end
  // pointer bounds the text.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void TextWriter::i64(std::int64_t value) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void TextWriter::f64(double value) {
  before_value();
  if (std::isfinite(value)) {
    append_double(out_, value);
  } else {
    out_.append("null", 4);
  }
}

void TextWriter::boolean(bool value) {
  before_value();
  if (value) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
}

void TextWriter::null() {
  before_value();
  out_.append("null", 4);
}

void TextWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      null();
      return;
    case T::boolean:
      boolean(v.get<bool>());
      return;
    case T::number_integer:
      i64(v.get<std::int64_t>());
      return;
    case T::number_unsigned:
      u64(v.get<std::uint64_t>());
      return;
    case T::number_float:
      f64(v.get<double>());
      return;
    case T::string:
      string(v.get_ref<const std::string&>());
      return;
    case T::binary:
      begin_array();
      // Binary data becomes an array of numbers from 0 to 255; its subtype is not written.
      for (const auto byte : v.get_binary()) u64(byte);
      end_array();
      return;
    case T::array:
      begin_array();
      for (const auto& item : v) value(item);
      end_array();
      return;
    case T::object:
      begin_object();
      for (const auto& [k, item] : v.items()) {
        key(k);
        value(item);
      }
      end_object();
      return;
  }
}

std::string write_value(const nlohmann::json& value, Layout layout) {
  std::string out;
  TextWriter w(out, layout);
  w.value(value);
  return out;
}

}  // namespace vedided::json
