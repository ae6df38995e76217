/*
 * Text helpers for the tag formats: joining values, trimming number pairs and turning stored keys
 * into item names.
 */
#include "tags/internal/taglib/item_keys.h"

namespace vedided::tags::internal {

std::string join(const TagLib::StringList& values) {
  std::string out;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it != values.begin()) out += " / ";
    out += utf8(*it);
  }
  return out;
}

// Keeps what stands before the first slash: "3/12" gives "3", "7" stays "7" and "/12" gives an
// empty string.
std::string number_part(std::string text) {
  size_t slash = text.find('/');
  if (slash != std::string::npos) text.resize(slash);
  return text;
}

std::string listed_key(const KeyTable& table, std::string_view raw_upper, std::string raw) {
  for (size_t i = 0; i < kKeyCount; ++i) {
    // ID3v2 TEXT appears twice; the later name (lyricist) is the frame's meaning in ID3v2.4.
    size_t j = kKeyCount - 1 - i;
    // The match is exact, so raw_upper must already be in the table's case; null entries are keys
    // without a frame.
    if (table[j] && raw_upper == table[j])
      return std::string(item_key_name(static_cast<ItemKey>(j)));
  }
  return raw;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace vedided::tags::internal
