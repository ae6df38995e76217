// Internal to the tags module (TagLib types): the extended header of a version 2.3 ID3v2 tag at
// the head of an MPEG or ADTS file. Version 2.3 states its size without its own four bytes and
// not as a synchsafe number; the tag library reads it as version 2.4 states it, lands inside it,
// and reads none of the frames behind it (a save would drop them all). The header holds no item
// (a CRC of the frames and the padding's size; the tag is written anew as version 2.4 without
// one), so it is taken out of the stream before the tag library parses the tag: the tag's size
// shrinks by its bytes and the flag that announces it is cleared. One thread at a time.
#pragma once

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/edit_stream.h"

namespace vedided::tags::internal {

// Leaves every other file, tag and header as it is (an unsynchronised tag, whose extended header
// is unsynchronised too, included). Errors: the system's text when a read fails.
Status drop_v23_extended_header(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
