/*
 * Builds the complete answer for an open file: it settles the byte span, tests that the span's
 * start can be read, then writes status and headers and hands the file over as the body. The
 * layout changes only which headers appear and in what order. Nothing but the probed byte is read
 * here.
 */
#include "shell/media/file_reply.h"

#include <string>
#include <utility>

#include "shell/media/media_types.h"

namespace vedided::media {
namespace {

// A script from another origin can read Content-Range and Accept-Ranges only when they are exposed
// by name.
constexpr const char* kExposeHeaders = "Content-Range,Accept-Ranges,Content-Length";

void add_media_server_tail(http_server::HeaderList& headers, std::string_view origin,
                           std::string_view mime) {
  headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  headers.emplace_back("Access-Control-Expose-Headers", kExposeHeaders);
  headers.emplace_back("Accept-Ranges", "bytes");
  headers.emplace_back("Content-Type", std::string(mime));
}

}  // namespace

FileReply ranged_file_reply(fs::OpenFile file, std::string_view mime,
                            std::optional<std::string_view> range, FileReplyLayout layout,
                            std::string_view allowed_origin) {
  const uint64_t size = file.size();
  std::optional<ByteRange> span;
  if (range) span = parse_range_header(*range, size);
  const uint64_t offset = span ? span->start : 0;
  // Both ends of a span are inclusive: 100 to 199 is 199 - 100 + 1 = 100 bytes.
  const uint64_t length = span ? span->end - span->start + 1 : size;
  const bool media_server = layout == FileReplyLayout::kMediaServer;

  // The status starts at 500, so the early return below needs only its headers. An empty file sent
  // whole has length 0 and skips the probe, which would otherwise fail at the end of the file.
  FileReply r;
  // An unreadable file gets its 500 before any length or span is promised.
  if (length > 0 && !probe_read(file, offset).ok()) {
    if (media_server) add_media_server_tail(r.headers, allowed_origin, mime);
    return r;
  }
  r.status = span ? 206 : 200;
  if (!media_server) {
    r.headers.emplace_back("Content-Type", std::string(mime));
    r.headers.emplace_back("Accept-Ranges", "bytes");
  }
  if (span) {
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->start) + "-" +
                                                std::to_string(span->end) + "/" +
                                                std::to_string(size));
  }
  r.headers.emplace_back("Content-Length", std::to_string(length));
  if (media_server) add_media_server_tail(r.headers, allowed_origin, mime);
  r.body = FileBody{std::move(file), offset, length};
  return r;
}

}  // namespace vedided::media
