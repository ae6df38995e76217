/*
 * Turns a response body into UTF-8 text. body_text asks declared_charset for a lower-cased label,
 * sends UTF-8 and missing labels straight to lossy_utf8, and decodes other labels with an ICU
 * converter to UTF-16, then back to UTF-8. A label ICU cannot open, or a failed conversion, falls
 * back to lossy_utf8 on the original bytes, so the caller gets text and not an error.
 */
#include "ai/body_text.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "common/text.h"

namespace vedided::ai {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The label must already be lower-cased, as declared_charset returns it. An empty label means that
// no charset was declared.
bool is_utf8_label(std::string_view label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// The GBK family of labels is decoded as GB18030, its superset, as browsers do.
bool is_gbk_label(std::string_view label) {
  for (std::string_view l : {"gbk", "gb2312", "x-gbk", "gb18030", "chinese", "csgb2312",
                             "iso-ir-58", "gb_2312-80", "gb_2312"}) {
    if (label == l) return true;
  }
  return false;
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::string declared_charset(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    const std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      std::string name;
      for (char c : trim(param.substr(0, eq))) name.push_back(ascii_lower(c));
      if (name == "charset") {
        std::string_view value = trim(param.substr(eq + 1));
        // The length check keeps a lone quotation mark from being taken as both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        std::string out;
        for (char c : value) out.push_back(ascii_lower(c));
        return out;
      }
    }
    // next counts from the start of rest, one past semi. For "a;b=1;charset=gbk", semi is 1 and
    // next is 3, so the following semicolon is at 1 + 1 + 3 = 5.
    semi = next == std::string_view::npos ? next : semi + 1 + next;
  }
  return {};
}

std::string body_text(std::string_view bytes, std::string_view content_type) {
  const std::string label = declared_charset(content_type);
  if (is_utf8_label(label)) return text::lossy_utf8(bytes);
  const char* name = is_gbk_label(label) ? "GB18030" : label.c_str();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || converter == nullptr) return text::lossy_utf8(bytes);
  // The converter's default callback substitutes U+FFFD for bytes it cannot map.
  status = U_ZERO_ERROR;
  icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(),
                             status);
  if (U_FAILURE(status)) return text::lossy_utf8(bytes);
  std::string out;
  decoded.toUTF8String(out);
  return out;
}

}  // namespace vedided::ai
