/*
 * Renders strings for log lines by decoding them one code point at a time. Characters with a short
 * escape are handled first, then needs_code_escape decides between a hexadecimal escape and the
 * character itself. debug_list joins the quoted texts, and an empty list gives [].
 */
#include "ai/debug_text.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "common/text.h"

namespace vedided::ai {

namespace {

bool needs_code_escape(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // The loop has no step of its own because decode_utf8 moves pos past the character it read.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::decode_utf8(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (needs_code_escape(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          text::append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  out += ']';
  return out;
}

}  // namespace vedided::ai
