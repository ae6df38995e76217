// Internal to the tags module (TagLib types): the offsets of a fragmented MP4 file after the tag
// library saved a tag into it. A fragmented file keeps its audio in movie fragments (`moof` and
// `mdat` pairs behind the `moov`) and may index them: the random-access index (`mfra`, at the end)
// gives each indexed fragment's `moof` by its offset from the start of the file, and a fragment's
// `tfhd` may give where its samples lie as such an offset too. When the tag grows or shrinks the
// `moov`, everything behind it moves; the tag library puts the first fragment's `tfhd` right and
// nothing else, so a player that seeks through the index finds no fragment there, and one that
// reads a later fragment's samples by its `tfhd` reads other bytes. This puts both right in the new
// file the stream describes, as the top-level atoms moved (a segment index's too). One thread at
// a time.
#pragma once

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

// Every offset of the new MP4 file's fragment index (`tfra` entries, 32- and 64-bit) and every
// fragment's `tfhd` base offset re-pointed at the bytes it pointed at in the old file, and a
// segment index's (`sidx`) first offset, which counts from its own end, at the fragments it
// covers. Any other file is left as it is. Errors: kAudioWouldChange (tag_writer.h) when the
// top-level atoms are not the old ones in order, when an offset cannot follow what it pointed at
// (a base offset into an atom the save changed, a 32-bit entry past 4 GiB, an index larger than
// 16 MiB) or a segment index covers what the save moved apart; the system's text when a read
// fails.
Status keep_fragment_offsets(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
