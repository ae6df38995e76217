// Internal to the tags module: the bounds a file's structure must keep before the tag library or
// any check reads it, on every road: the scan's read, the commands' reads and the save (and its
// read-back). Each is counted with the one walk of its container (walks/), reading heads only,
// and the count stops where the bound is passed, so a file of any size costs at most that many
// heads and no more memory than a window of its bytes:
// - items: every reader the tag library and the checks use keeps a file's items in a list that
//   it searches for each new one, so that its time grows with the square of the count (a FLAC
//   file of 500,000 one-letter comments takes minutes). Counted as its readers read them: the
//   frames of every ID3v2 tag a reader takes (at the head of any file and the tags chained behind
//   it, where the MPEG reader finds one behind other bytes, in the ID3 chunk of a WAV or AIFF
//   file), with whole-tag unsynchronisation undone and the frames that chapter frames embed; the
//   metadata blocks and Vorbis comments of a FLAC file; the comments of an Ogg stream; the
//   `ilst` items of an MP4 file and their values; the items of an APE tag at the end; the chunks
//   of a WAV or AIFF file with the entries of its INFO lists.
// - nesting: the tag library parses chapter frames (CHAP, CTOC) that embed chapter frames, and
//   MP4 containers inside containers, by recursing once a level, which a few tens of thousands
//   of levels (a file of a few hundred kilobytes) take past any thread's stack.
// - atoms: the tag library builds an object for every atom it meets in an MP4 file.
// Blocking; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal {

// The most items a file's tags may hold. The richest files met in practice hold a few hundred
// (every field a tagger knows, lyrics, a booklet of pictures) and an audiobook's chapter frames a
// few thousand; at this count the save's checks still answer in about a second.
inline constexpr uint64_t kMostItems = 10000;
// The most chapter frames a frame, or containers an atom, may lie inside. Files met in practice
// nest two chapter levels and about ten atom levels; at this depth the tag library's parse takes
// about half a megabyte of stack, where a scan worker has four.
inline constexpr unsigned kDeepestNesting = 1000;
// The most atoms an MP4 file may hold where the tag library builds them (its top level and the
// containers it opens). An ordinary file holds a few dozen; a ten-hour stream cut into fragments
// of two seconds about a hundred thousand.
inline constexpr uint64_t kMostAtoms = 1000000;

// Ok for a file of `type` within every bound. Otherwise kTooManyItems, kNestedTooDeep or
// kTooManyAtoms (tagged_file.h) followed by ": " and the bound passed; the system's text, its
// errno kept, when a read fails. `mpeg_head_tag` is where the MPEG reader takes an MPEG or ADTS
// file's ID3v2 tag to start when that is not the start of the file (behind other bytes).
Status refuse_beyond_reader_bounds(FileType type, const ByteImage& image,
                                   std::optional<uint64_t> mpeg_head_tag = std::nullopt);

}  // namespace vedided::tags::internal
