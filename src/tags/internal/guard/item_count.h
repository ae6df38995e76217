// Internal to the tags module: the pre-check of a save that bounds the items its checks read.
// Every reader the checks use keeps a file's items in a list that it searches for each new item,
// so that their time grows with the square of the count: a 0.5 MB FLAC file of 50,000 one-letter
// comments takes most of a minute of CPU per edit. The items are counted as stored, before the
// tag library or any check reads the file: the frames of an ID3v2 tag (at the head of any file, in
// the ID3 chunk of a WAV or AIFF file), the metadata blocks and Vorbis comments of a FLAC file, the
// comments of an Ogg stream, the `ilst` items of an MP4 file and their values, the items of an APE
// tag at the end, and the chunks of a WAV or AIFF file with the entries of its INFO lists.
// Counting stops at the bound, so the count reads at most that many heads. Blocking; any thread.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"

namespace vedided::tags::internal {

// The most items a file's tags may hold for a save to read them. The richest files met in
// practice hold a few hundred (every field a tagger knows, lyrics, a booklet of pictures) and
// an audiobook's chapter frames a few thousand; at this count the checks still answer in about a
// second, where 50,000 items take most of a minute.
inline constexpr uint64_t kMostItems = 10000;

// Ok for a file of `type` whose tags hold at most kMostItems items; kTooManyItems (tag_writer.h),
// followed by ": more than " and the bound, when they hold more; the system's text when a read
// fails.
Status refuse_too_many_items(FileType type, const ByteImage& image);

}  // namespace vedided::tags::internal
