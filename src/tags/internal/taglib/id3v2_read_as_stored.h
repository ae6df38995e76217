// Internal to the tags module (TagLib types): the tag library's reading of a primary ID3v2 tag put
// right where it reads other than the frames as stored, for the scan's read and for a save alike
// (a save then writes what the frames hold):
// - a version 2.2 date, kept in a year (TYE), a day (TDA, "DDMM") and a time (TIM, "HHMM") frame:
//   the tag library joins version 2.3's year, day and time into one recording date (TDRC) as it
//   reads them ("2001-05-06T12:30"), but of version 2.2 it reads the year alone and drops the day
//   and the time; they are joined as it joins version 2.3's;
// - a grouped frame (its grouping flag set, a group byte before its content): the tag library
//   takes the group byte for the frame's first byte (a text's encoding), so that the text reads
//   as something else; the frame is read from its content as stored.
// One thread at a time per tag.
#pragma once

#include <taglib/id3v2tag.h>

#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"

namespace vedided::tags::internal {

// `tag` is the tag library's reading of the primary ID3v2 tag of a file of `type` whose own bytes
// `original` holds (as stored, before anything was shown the tag library in their place), or
// null when the file has none. `original` may be null where the file's bytes are not at hand:
// only the date is joined then. A failed read leaves the tag as the tag library read it.
void read_id3v2_as_stored(FileType type, TagLib::ID3v2::Tag* tag, const ByteImage* original);

}  // namespace vedided::tags::internal
