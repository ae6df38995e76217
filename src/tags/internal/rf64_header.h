// Internal to the tags module (TagLib types): the header of an RF64 WAV file (the form of WAV
// files over 4 GiB and of broadcast recorders) after the tag library saved a tag into it. Such a
// file's 32-bit RIFF size says 0xFFFFFFFF and its ds64 chunk holds the true one; the tag library
// writes the 32-bit size as for a RIFF file and leaves the ds64 chunk's as it was. This puts both
// right in the new file the stream describes: 0xFFFFFFFF, and the new length less 8 bytes in the
// ds64 chunk. One thread at a time.
#pragma once

#include <optional>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/edit_stream.h"
#include "tags/internal/packet_reader.h"
#include "tags/internal/shown_bytes.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {

// The data chunk of an RF64 file states 0xFFFFFFFF as its 32-bit size, the true one in the ds64
// chunk. The tag library walks the chunks by their 32-bit sizes and so finds none behind the
// audio, an ID3 chunk there included: it is shown the true size (when it fits 32 bits) where the
// file states 0xFFFFFFFF. Nothing for another file. Errors: the system's text when a read fails.
Result<std::optional<ShownBytes>> rf64_data_size_shown(const ByteImage& image, FileType type);
// The same shown to the tag library through the stream of a save, before it parses the file.
Status show_rf64_data_size(FileType type, EditStream& stream);

// Leaves every file that was no RF64 file with a ds64 chunk as it is; a data chunk that stated
// 0xFFFFFFFF states it again. Errors: kRf64HeaderLost (tag_writer.h), the system's text when a
// read fails.
Status keep_rf64_header(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
