// Internal to the tags module (TagLib types): the extended header of the primary ID3v2 tag (at
// the head of an MPEG or ADTS file, in the ID3 chunk of a WAV or AIFF file). Version 2.3 states
// its size without its own four bytes and not as a synchsafe number; the tag library reads every
// size as version 2.4 states it, lands inside the header and reads none of the frames behind it
// (a save would drop them all). The header holds no item (a CRC of the frames, the padding's
// size, restrictions; the tag is written anew as version 2.4 without one), so the scan's read and
// the save both show the tag library the size it needs to land on the first frame: four bytes
// in place, nothing else moves. A header whose size fits no form of its version leaves no one
// knowing where the frames start: the save is refused. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/taglib/shown_bytes.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

struct ExtendedHeaderReading {
  bool misfit = false;            // an extended header whose size fits no form
  std::optional<ShownBytes> fix;  // the four bytes to show; only for a fitting one of version 2.3
};

// Nothing to fix, and no misfit, for a file of another type or without such a header. Errors:
// the system's text when a read fails.
Result<ExtendedHeaderReading> read_extended_header(const ByteImage& image, FileType type);

// The fix written into `stream` before the tag library parses the tag. Errors: kItemsWouldBeLost
// (tag_writer.h) for a misfit, the file untouched; the system's text when a read fails.
Status mend_extended_header(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
