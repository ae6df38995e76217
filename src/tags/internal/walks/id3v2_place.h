// Internal to the tags module: where a file keeps its primary ID3v2 tag, and that tag read with
// the one ID3v2 reader (id3v2_reader.h): the head of an MPEG or ADTS file (with the tags that
// follow it directly, which other readers take as part of it), the ID3 chunk of a WAV (RIFF or
// RF64, the chunk before or after the audio) or AIFF file. Blocking; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal {

// Up to `length` bytes of `image` from `offset` (fewer where it ends). Errors: the system's text.
Result<std::string> read_part(const ByteImage& image, uint64_t offset, uint64_t length);

// The bytes a file of `type` keeps its primary ID3v2 tag in: from `offset` (where its header
// would start) to `end` (the chunk's end, or the file's).
struct Id3v2Place {
  uint64_t offset = 0;
  uint64_t end = 0;
};
// Nothing for another type, or a WAV or AIFF file without an ID3 chunk. Errors: the system's text
// when a read fails.
Result<std::optional<Id3v2Place>> id3v2_place(const ByteImage& image, FileType type);

// The tag whose header starts at `offset`, its body read up to `end` at most; nothing when no
// header starts there.
Result<std::optional<id3v2::Tag>> read_id3v2_at(const ByteImage& image, uint64_t offset,
                                                uint64_t end);

// The primary tag of a file of `type`, and of an MPEG or ADTS file every tag that follows it
// directly, in order; empty when there is none.
Result<std::vector<id3v2::Tag>> read_primary_id3v2(const ByteImage& image, FileType type);

}  // namespace vedided::tags::internal
