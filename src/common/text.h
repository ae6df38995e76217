// Unicode text helpers over UTF-8 strings. Thread-safe; invalid UTF-8 never crashes (it is treated
// as not white space, and lower-casing replaces it with U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace vedided::text {

// The 25 code points with the Unicode White_Space property (not the C locale's isspace).
bool is_white_space(char32_t c);

// A code point of the general category Nd (decimal digits of every script, not only 0-9).
bool is_decimal_digit(char32_t c);

// `s` without leading and trailing White_Space code points.
std::string_view trim_white_space(std::string_view s);

// Full Unicode lower-casing (root locale), e.g. "İ" becomes "i̇".
std::string to_lower(std::string_view s);

bool is_valid_utf8(std::string_view s);

// ASCII case-insensitive equality (protocol tokens, header names, file extensions); bytes outside
// ASCII must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix` by ascii_iequals.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// A control code point: C0 (U+0000-U+001F), DEL or C1 (U+007F-U+009F).
bool is_control(char32_t c);

// True when `s` holds a control code point (ill-formed bytes are not control characters).
bool contains_control(std::string_view s);

// `bytes` as text: every ill-formed UTF-8 sequence replaced by U+FFFD (valid text is copied).
std::string lossy_utf8(std::string_view bytes);

// `text` in double quotes, as diagnostic lines show texts: '"', '\\' and control characters
// escaped by a backslash (\n, \r, \t, \0, otherwise \u{XX}); ill-formed bytes show as U+FFFD.
std::string quoted_form(std::string_view text);

// `text` with its control characters (C0, DEL, C1) escaped as quoted_form escapes them and
// ill-formed bytes shown as U+FFFD; everything else, backslashes included, stays as it is.
std::string escape_controls(std::string_view text);

// Decodes one code point at `pos`, advancing it; returns U+FFFD for an ill-formed sequence
// (advancing by one byte).
char32_t decode_utf8(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace vedided::text
