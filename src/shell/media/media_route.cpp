#include "shell/media/media_route.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "shell/media/media_types.h"
#include "shell/media/query.h"

namespace vedided::media {
namespace {

constexpr const char* kExposeHeaders = "Content-Range,Accept-Ranges,Content-Length";

void log_line(const MediaServerContext& context, std::string line) {
  line.insert(0, "[music-server] ");
  if (context.log) {
    context.log(line);
  } else {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

MediaReply plain(int status) {
  MediaReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain");
  return r;
}

void add_common_headers(HeaderList& headers, const MediaServerContext& context,
                        std::string_view mime) {
  headers.emplace_back("Access-Control-Allow-Origin", context.allowed_origin);
  headers.emplace_back("Access-Control-Expose-Headers", kExposeHeaders);
  headers.emplace_back("Accept-Ranges", "bytes");
  headers.emplace_back("Content-Type", std::string(mime));
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

MediaReply answer_media_request(const HttpRequest& request, const MediaServerContext& context) {
  if (request.method != "GET" || request.target.rfind("/music", 0) != 0) {
    MediaReply r;
    r.status = 404;
    return r;
  }

  auto params = parse_query_params(request.target);
  auto found = params.find("path");
  if (found == params.end()) {
    log_line(context, "Missing path parameter in request: " + request.target);
    return plain(400);
  }
  const std::string& p = found->second;

  struct stat st {};
  bool has_nul = p.find('\0') != std::string::npos;
  bool exists = !has_nul && ::stat(p.c_str(), &st) == 0;
  log_line(context, std::string("Path check: exists=") + bool_text(exists) + ", is_file=" +
                        bool_text(exists && S_ISREG(st.st_mode)) + ", path='" + p + "'");

  ResolvedPath resolved = resolve_under_root(p, context.library_root);
  switch (resolved.failed) {
    case PathStep::kNone:
      break;
    case PathStep::kCanonicalize:
      log_line(context, "Failed to canonicalize path '" + p + "': " + resolved.error);
      return plain(404);
    case PathStep::kRootUnset:
      log_line(context, "Library root not set");
      return plain(403);
    case PathStep::kOutsideRoot:
      log_line(context,
               "Path '" + p + "' is outside library root '" + resolved.root.string() + "'");
      return plain(403);
  }

  const std::string canonical = resolved.canonical.string();
  OpenOutcome opened = open_regular_file(resolved.canonical);
  switch (opened.failed) {
    case OpenStep::kNone:
      break;
    case OpenStep::kOpen:
    case OpenStep::kNotRegular:
      log_line(context, "Failed to open file '" + canonical + "': " + opened.error);
      return plain(404);
    case OpenStep::kMetadata:
      return plain(500);
  }

  const uint64_t size = opened.file.size();
  const std::string_view mime = mime_for_path(resolved.canonical);
  log_line(context, "Serving file '" + canonical + "' with mime '" + std::string(mime) +
                        "' (size: " + std::to_string(size) + " bytes)");

  std::optional<ByteRange> span;
  if (const std::string* range = find_header(request.headers, "Range")) {
    span = parse_range_header(*range, size);
  }
  const uint64_t offset = span ? span->start : 0;
  const uint64_t length = span ? span->end - span->start + 1 : size;

  MediaReply r;
  if (length > 0 && !probe_read(opened.file, offset).ok()) {
    r.status = 500;
    add_common_headers(r.headers, context, mime);
    return r;
  }
  if (span) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->start) + "-" +
                                                std::to_string(span->end) + "/" +
                                                std::to_string(size));
  } else {
    r.status = 200;
  }
  r.headers.emplace_back("Content-Length", std::to_string(length));
  add_common_headers(r.headers, context, mime);
  r.server_adds_length = false;
  r.body = FileBody{std::move(opened.file), offset, length};
  return r;
}

}  // namespace vedided::media
