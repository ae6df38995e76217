/*
 * Decodes, classifies and rewrites UTF-8 text, leaving decoding, encoding, digit classes and case
 * mapping to ICU. Most scans walk a byte position forward through decode_utf8, which turns
 * ill-formed input into U+FFFD, so what they append is well-formed again. Trimming from the end
 * and validation use the ICU macros directly, because they must tell a bad sequence from a real
 * U+FFFD. The quoting and escaping functions share one control escape, so both show a control
 * character alike. No function keeps state between calls.
 */
#include "common/text.h"

#include <cstdio>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vedided::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_decimal_digit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }

// Needs pos below s.size(), because U8_NEXT reads the first byte before it looks at the length.
// The position moves by at least one byte even on bad input, so callers' loops end.
char32_t decode_utf8(std::string_view s, size_t& pos) {
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  pos = static_cast<size_t>(i);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// Four bytes hold the longest UTF-8 form. Surrogates and values above U+10FFFF have none and are
// written as U+FFFD, the three bytes EF BF BD.
void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The result is a view into `s`, so the caller must keep those bytes alive. Text made only of
// white space gives an empty view, since the backward walk stops at `begin`.
std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    char32_t c = decode_utf8(s, next);
    if (!is_white_space(c)) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    int32_t i = static_cast<int32_t>(end);
    UChar32 c = 0;
    // Steps back over one whole code point without going below `begin`. A negative value means an
    // ill-formed sequence, which ends the trim and is kept.
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(begin), i, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = static_cast<size_t>(i);
  }
  return s.substr(begin, end - begin);
}

// The byte length can change: "İ" takes two bytes and its lower-case form three. The root locale
// keeps the result the same on every system, where Turkish rules would map "I" to a dotless
// letter.
std::string to_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos]);
    // ASCII bytes are valid by themselves, so only the others pay for the ICU decoding.
    if (b < 0x80) {
      ++pos;
      continue;
    }
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    if (c < 0) return false;
    pos = static_cast<size_t>(i);
  }
  return true;
}

// Comparing lengths first is sound because folding A-Z never changes the number of bytes.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool contains_control(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (is_control(decode_utf8(s, pos))) return true;
  }
  return false;
}

namespace {

// Appends the escape of a control code point (\n, \r, \t, \0, otherwise \u{XX}); false for
// any other code point.
bool append_control_escape(std::string& out, char32_t c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case 0:
      out += "\\0";
      return true;
    default:
      break;
  }
  if (is_control(c)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
    return true;
  }
  return false;
}

// Flags each byte that might start something to rewrite. Bytes from 0x80 up count because C1
// controls and ill-formed sequences begin there; valid non-ASCII text takes the slower path and
// comes out unchanged.
bool needs_escape(unsigned char b) { return b < 0x20 || b >= 0x7F; }

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = decode_utf8(text, pos);
    // Quotes and backslashes are escaped as well, so the closing quote cannot be confused with one
    // from the text.
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (!append_control_escape(out, c)) {
      append_utf8(out, c);  // ill-formed input shows as U+FFFD
    }
  }
  out += '"';
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, decode_utf8(bytes, pos));
  return out;
}

std::string escape_controls(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && !needs_escape(static_cast<unsigned char>(text[first]))) ++first;
  if (first == text.size()) return std::string(text);  // the common case: plain ASCII
  // Everything before `first` is printable ASCII, where each byte is a whole code point, so
  // decoding can resume there without splitting a sequence.
  std::string out(text.substr(0, first));
  out.reserve(text.size() + 8);
  size_t pos = first;
  while (pos < text.size()) {
    char32_t c = decode_utf8(text, pos);
    if (!append_control_escape(out, c)) append_utf8(out, c);
  }
  return out;
}

}  // namespace vedided::text
