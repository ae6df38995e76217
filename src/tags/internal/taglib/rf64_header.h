// Internal to the tags module (TagLib types): the header of an RF64 WAV file (the form of WAV
// files over 4 GiB and of broadcast recorders) after the tag library saved a tag into it. Such a
// file's 32-bit RIFF size says 0xFFFFFFFF and its ds64 chunk holds the true one; the tag library
// writes the 32-bit size as for a RIFF file and leaves the ds64 chunk's as it was. This puts both
// right in the new file the stream describes: 0xFFFFFFFF, and the new length less 8 bytes in the
// ds64 chunk. Before the tag library parses such a file, it is shown the data chunk's true size,
// so that it finds the chunks behind the audio. One thread at a time.
#pragma once

#include <optional>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/taglib/shown_bytes.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {

// The data chunk of an RF64 file states 0xFFFFFFFF as its 32-bit size, the true one in the ds64
// chunk. The tag library walks the chunks by their 32-bit sizes and so finds none behind the
// audio, an ID3 chunk there included: it is shown the true size (when it fits 32 bits) where the
// file states 0xFFFFFFFF. Nothing for another file. Errors: the system's text when a read fails.
Result<std::optional<ShownBytes>> rf64_data_size_shown(const ByteImage& image, FileType type);
// The same shown to the tag library through the stream of a save, before it parses the file.
Status show_rf64_data_size(FileType type, EditStream& stream);

// Puts both sizes right in the new file when the old one is an RF64 WAV file with a ds64 chunk;
// any other file is left as it is. Errors: kRf64HeaderLost (tag_writer.h) when the new file no
// longer starts with that header and chunk, the system's text when a read fails.
Status keep_rf64_header(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
