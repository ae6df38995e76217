// Internal to the tags module: what the frames of an ID3v2 tag hold, as the item check compares
// them. Each frame becomes an item of what it means, whatever version and form it is stored in,
// so that the tag library's conversion of a tag to version 2.4 compares equal wherever it keeps
// every value: version 2.2 and 2.3 ids under their 2.4 ids (IPLS as TIPL), text decoded from its
// encoding (byte-order marks and terminators dropped), URLs up to their terminator, genre
// references and refinements by what they name. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tags/internal/items/items_kept.h"
#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal {

// A tag's items as one reader sees them: a key and a value each, compared in no order.
using ItemList = std::vector<std::pair<std::string, std::string>>;

// The items of the head tag `tags[0]` and of the tags stored right behind it, which other readers
// take as part of it (an item of a later tag under a key an earlier one holds is not shown by
// them), without the items `named` names. The date frames (TYER, TDAT, TIME, TDRC and their
// version 2.2 ids) are left to the container's view, which joins them as the tag library does.
ItemList id3v2_items(const std::vector<id3v2::Tag>& tags, const NamedItems& named);

// The id the tag library writes a frame of a tag of `version` under: a version 2.2 or 2.3 id
// under its version 2.4 id; a version 2.2 id it does not know keeps its own, which no version 2.4
// frame has.
std::string id3v2_id_in_version_4(const std::string& id, int version);

// The values of a text frame decoded from its encoding; nothing when it holds none, is opaque or a
// value cannot be decoded (UTF-16 without the byte-order mark it needs).
std::optional<std::vector<std::string>> id3v2_text_values(const id3v2::Frame& frame);

// A genre's values by what they name, in order of name, each once: ID3v1 numbers, bare or in
// parentheses, as their names; the refinements "RX" and "CR", bare or in parentheses; "((" as an
// escaped parenthesis; any other text as it stands.
std::string genre_meaning(const std::vector<std::string>& values);

}  // namespace vedided::tags::internal
