// Internal to the tags module: the new file of a save that changes only the end of the old file,
// laid out again after the tag library's save where the container lets a tag grow there. The
// result can then be written into the file itself in steps (grow_in_place.h) and not as a whole
// new file. Each layout keeps every byte of the old file in its place, the audio's included. It
// puts the new tag where no reader of the old file reads it, and one small write then switches to
// it. Readers (the tag library, FFmpeg, mutagen, our scan) read every state the steps pass
// through as the old file or the new one, a step cut short by a kill included:
// - WAV (RIFF, not RF64) and AIFF whose ID3 chunk is the last chunk, or that have none, and
//   whose stated size does not stop before the end of the file (the chunks as walks/riff_chunks
//   reads them):
//   1. The new ID3 chunk goes past the end, inside a JUNK chunk that every reader skips. The tag
//      library and FFmpeg read chunks up to the end of the file, and stop at a chunk whose size
//      runs past it, as the JUNK chunk's does in a cut write. Readers that stop at the
//      container's stated size do not reach it.
//   2. The container's size takes it in. Readers that honour that size now reach it and skip it.
//   3. The switch is one chunk head. The old ID3 chunk becomes a JUNK chunk that also covers the
//      wrapper's head, so that the next chunk is the new ID3 chunk. Without an old one, the
//      wrapper becomes an empty JUNK chunk.
//   No state holds two ID3 chunks: FFmpeg would read both into one set of items.
// - MP4 whose moov atom is the last top-level atom, free atoms aside:
//   1. The new moov goes into a free atom large enough for it (and for the head of a free atom over
//      the rest), else past the end behind a head of zeros: an atom of size 0 runs to the end of
//      the file and is skipped. A head with a size past the end of a cut write would make the tag
//      library refuse the file.
//   2. Its head is written.
//   3. The old moov's type becomes free.
//   Each reader takes the first moov atom of a file; FFmpeg skips a second one. So the file reads
//   as the old one until the new moov is the first: at step 2 when it lies before the old one, at
//   step 3 otherwise. The free atoms left are room for later growth.
// Nothing (and the stream left as it was) for every other save: a tag chunk before the audio, a
// moov before the media data, RF64, Ogg (its comment header lies before the audio pages).
// Failure: the system's text when a read fails. Blocking; one thread.
#pragma once

#include <optional>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/internal/write/grow_in_place.h"

namespace vedided::tags::internal {

Result<std::optional<GrowthPlan>> lay_out_growth(FileType type, EditStream& stream);

}  // namespace vedided::tags::internal
