// Internal to the tags module: the pages of an Ogg file read by their heads, and what the save
// needs of them before the tag library reads the file: whether the first stream has its pages to
// itself, and the start of one of its packets. The tag library takes every page from the start
// of the file to the first end-of-stream page for the first stream's own: in a file that
// multiplexes a second logical stream, it counts the other stream's packets among the first
// one's, writes the comment into the other stream's page (dropping that page's end-of-stream
// flag) and renumbers the other stream's pages. Blocking; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/walks/image_bytes.h"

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

// Where packet `index` (from 0) of the stream of the file's first page lies: one run for each page
// that holds bytes of it, in their order (a run may be empty where the packet ends on a page with
// a segment of 0 bytes).
struct OggPacketRun {
  uint64_t page = 0;      // where the page starts
  uint64_t page_end = 0;  // where it ends
  uint64_t at = 0;        // where the packet's bytes on it start
  uint64_t length = 0;
};
// Nothing when the packet does not end before the file does, a page of another stream comes
// before its end, or a page is cut short by the end of the file. Failure: the system's text when
// a read fails.
Result<std::optional<std::vector<OggPacketRun>>> ogg_packet_runs(const ByteImage& image,
                                                                 unsigned index);

// The serial number of the stream of the file's first page (every page of that stream carries
// it); nothing when the file does not start with an Ogg page. Failure: the system's text.
Result<std::optional<uint32_t>> ogg_first_serial(const ByteImage& image);

}  // namespace vedided::tags::internal
