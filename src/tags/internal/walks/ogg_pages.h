// Internal to the tags module: the pages of an Ogg file read by their heads, and what the save
// needs of them before the tag library reads the file: whether the first stream has its pages to
// itself, and the start of one of its packets. The tag library takes every page from the start
// of the file to the first end-of-stream page for the first stream's own: in a file that
// multiplexes a second logical stream, it counts the other stream's packets among the first
// one's, writes the comment into the other stream's page (dropping that page's end-of-stream
// flag) and renumbers the other stream's pages. Blocking; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"

namespace vedided::tags::internal {

// For a file of the Ogg family: kOggStreamsInterleaved (tag_writer.h) when a page of another
// stream lies between the file's first page and the first end-of-stream page of that page's
// stream (the streams of a chained file, one after the other, are left alone); the system's
// text when a read fails. A file that does not start with an Ogg page is left to the reader,
// which refuses it.
Status refuse_interleaved_streams(FileType type, const ByteImage& image);

// The first `max` bytes (fewer where the packet is shorter) of packet `index` (from 0) of the
// stream of the file's first page, read across its pages; empty when the file has no such
// packet. Failure: the system's text when a read fails.
Result<std::string> ogg_packet_start(const ByteImage& image, unsigned index, size_t max);

}  // namespace vedided::tags::internal
