/*
 * Splits a query into pairs and decodes their two halves, falling back to the raw text where
 * decoding would give invalid UTF-8.
 */
#include "shell/media/query.h"

#include "common/http/url_encoding.h"
#include "common/text.h"

namespace vedided::media {
std::string percent_decode(std::string_view text) {
  std::string out = http::percent_decode_bytes(text);
  // "%FF" decodes to a lone byte that is not UTF-8, so the caller gets the three characters "%FF"
  // back.
  if (!text::is_valid_utf8(out)) return std::string(text);
  return out;
}

std::map<std::string, std::string> parse_query_params(std::string_view target) {
  std::map<std::string, std::string> params;
  size_t question = target.find('?');
  if (question == std::string_view::npos) return params;
  std::string_view query = target.substr(question + 1);
  while (true) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      // Decoding follows the splitting, so an escaped separator stays in its value: "path=a%26b"
      // gives "a&b", not two pairs. Assigning by key is what lets a later duplicate win.
      params[percent_decode(pair.substr(0, eq))] = percent_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

}  // namespace vedided::media
