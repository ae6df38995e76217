// Internal to the tags module (TagLib types): the header of an RF64 WAV file (the form of WAV
// files over 4 GiB and of broadcast recorders) after the tag library saved a tag into it. Such a
// file's 32-bit RIFF size says 0xFFFFFFFF and its ds64 chunk holds the true one; the tag library
// writes the 32-bit size as for a RIFF file and leaves the ds64 chunk's as it was. This puts both
// right in the new file the stream describes: 0xFFFFFFFF, and the new length less 8 bytes in the
// ds64 chunk. One thread at a time.
#pragma once

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/edit_stream.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {

// Puts both sizes right in the new file when the old one is an RF64 WAV file with a ds64 chunk;
// any other file is left as it is. Errors: kRf64HeaderLost (tag_writer.h) when the new file no
// longer starts with that header and chunk, the system's text when a read fails.
Status keep_rf64_header(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
