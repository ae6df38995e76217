/*
 * Builds the quoted text one code point at a time, appending each either as an escape or as
 * itself.
 */
#include "library/duplicate_stores/quoted_form.h"

#include <cstdio>

#include "common/text.h"

namespace vedided::library::duplicate_stores_detail {

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    // The call moves `pos` past what it read; the loop has no other step, so its end depends on
    // that.
    const char32_t c = vedided::text::decode_utf8(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      vedided::text::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace vedided::library::duplicate_stores_detail
