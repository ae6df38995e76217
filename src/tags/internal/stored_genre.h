// Internal to the tags module (TagLib types): the genre frames (TCON) of an ID3v2 tag as the file
// stores them. The tag library reads a genre that starts with "(" as ID3v1 references and
// refinements and keeps only what it makes of them: "(Hip Hop)" and "()" become nothing, "(17)"
// becomes "17", "(Live) Rock" becomes " Rock". These read the frames again from the file's bytes
// without that step, so that such a genre is shown as stored and an edit that does not name the
// genre writes it back as stored. Blocking (the tag's bytes are read through the file's stream);
// one thread at a time per file.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>
#include <taglib/tstringlist.h>

#include <optional>
#include <vector>

namespace vedided::tags::internal {

// The values of each TCON frame of `tag` (the tag library's reading of an ID3v2 tag of `file`) as
// stored, in the tag's order. Nothing when the tag is not found in the file by its header, a
// genre frame is compressed or encrypted, or the frames read are not those the tag library read
// (another number of them, or one it reads as other values).
std::optional<std::vector<TagLib::StringList>> stored_genres(TagLib::File& file,
                                                             const TagLib::ID3v2::Tag& tag);

// Puts each TCON frame of `tag` back to its values as stored (stored_genres), where the tag
// library's reading changed them; nothing changes when they cannot be read.
void keep_stored_genres(TagLib::File& file, TagLib::ID3v2::Tag& tag);

}  // namespace vedided::tags::internal
