// Internal to the tags module (TagLib types): the genre frames (TCON) of a file's primary ID3v2
// tag as the file stores them, read with the one ID3v2 reader (id3v2_place.h). The tag library
// reads a genre that starts with "(" as ID3v1 references and refinements and keeps only what it
// makes of them: "(Hip Hop)" and "()" become nothing. The reader shows such a genre as stored.
// Blocking (the tag's bytes are read through the file's stream); one thread at a time per file.
#pragma once

#include <taglib/id3v2tag.h>

#include <optional>
#include <string>
#include <vector>

#include "tags/internal/taglib/taglib_open.h"

namespace vedided::tags::internal {

// The values of each TCON frame of `tag` (the tag library's reading of the primary ID3v2 tag of
// `opened`) as stored, in the tag's order. Nothing when the stored tag cannot be read, a genre
// frame is compressed, encrypted or undecodable, or the frames read are not those the tag library
// read (another number of them, or one it reads as other values).
std::optional<std::vector<std::vector<std::string>>> stored_genres(const OpenedTaglibFile& opened,
                                                                   const TagLib::ID3v2::Tag& tag);

}  // namespace vedided::tags::internal
