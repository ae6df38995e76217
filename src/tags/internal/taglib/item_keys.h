// Internal to the tags module (TagLib types): the generic item keys' field names per tag type and
// the text helpers that every tag type's reader and writer share.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "tags/tagged_file.h"

namespace vedided::tags::internal {

inline constexpr size_t kKeyCount = static_cast<size_t>(ItemKey::kComment) + 1;
// Field names in ItemKey order; nullptr where the type has no such field.
using KeyTable = std::array<const char*, kKeyCount>;

inline size_t index_of(ItemKey key) { return static_cast<size_t>(key); }

inline std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }
inline TagLib::String from_utf8(const std::string& s) {
  return TagLib::String(s, TagLib::String::UTF8);
}

inline std::string bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// Values joined with " / ".
std::string join(const TagLib::StringList& values);

// "3/12" -> "3": the track-number key carries the number alone.
std::string number_part(std::string text);

// The generic key whose field name in `table` is `raw_upper`, or `raw` itself.
std::string listed_key(const KeyTable& table, std::string_view raw_upper, std::string raw);

std::string upper_ascii(std::string s);

// The ID3v2 frame, the Xiph comment field and the MP4 item atom (its name as stored, Latin-1, or
// "----:" with the freeform item's mean and name) that an edit of `key` writes (the year goes to
// the recording date); nullptr where the type has none.
const char* id3v2_written_frame(ItemKey key);
const char* xiph_written_field(ItemKey key);
const char* mp4_written_atom(ItemKey key);

}  // namespace vedided::tags::internal
