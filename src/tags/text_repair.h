// Repair of tag text: Chinese text written as GBK but declared Latin-1 is detected and decoded
// again, and white space and control characters are tidied. Stateless, any thread; diagnostic lines
// go to the standard error stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tags/tagged_file.h"

namespace vedided::tags {

// Whether `text` counts as correctly decoded: ten times the number of characters from U+00A1 to
// U+00FF is at most its length in UTF-8 bytes. An empty text is clean.
bool looks_clean(std::string_view text);

// Control characters (below U+0020 except tab, line feed and carriage return, and U+007F to
// U+009F) become spaces; runs of White_Space collapse to one space; no space at either end.
std::string normalize_tag_text(std::string_view text);

// The repair of one already trimmed, non-empty text (detection, GBK then gb18030 decoding, the
// diagnostic lines naming `field` and `path`, then normalize_tag_text).
std::string repair_text(std::string_view trimmed, std::string_view field,
                        const std::filesystem::path& path);

// The first key of `keys` whose text in `tag` is not blank, trimmed; nothing when no key has such
// text.
std::optional<std::string> first_text(const TagFields& tag, std::span<const ItemKey> keys);

// The first key of `keys` whose text in `tag` is not blank after trimming, repaired; nothing when
// no key has such text.
std::optional<std::string> repair_mojibake(const TagFields& tag, std::span<const ItemKey> keys,
                                           std::string_view field,
                                           const std::filesystem::path& path);

// A track number: trimmed text of an optional "+" and ASCII digits, at most 4294967295.
std::optional<uint32_t> parse_track_number(std::string_view text);

}  // namespace vedided::tags
