/*
 * Turns one parsed request into a status, headers and an optional file span. Each step feeds the
 * next: the decoded query gives the path, the path is canonicalised and checked against the root,
 * the resolved file is opened, and the open file goes into a whole or partial answer. A step that
 * fails returns its own status at once, so nothing is opened before the root check has passed. No
 * state is kept between requests.
 */
#include "shell/media/media_route.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "common/log.h"
#include "shell/media/file_reply.h"
#include "shell/media/media_types.h"
#include "shell/media/query.h"

namespace vedided::media {
namespace {

void log_line(std::string_view line) {
  std::string whole = "[music-server] ";
  whole.append(line);
  log::error_line(whole);
}

MediaReply plain(int status) {
  MediaReply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain");
  return r;
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

MediaReply answer_media_request(const http_server::HttpRequest& request, std::string_view target,
                                const MediaServerContext& context) {
  // A prefix test, since the target still carries its query: "/music?path=a.mp3" has to match.
  if (request.method != "GET" || !target.starts_with("/music")) {
    MediaReply r;
    r.status = 404;
    return r;
  }

  auto params = parse_query_params(target);
  auto found = params.find("path");
  // Only an absent key ends here; "path=" with an empty value is found and goes on to be resolved.
  if (found == params.end()) {
    log_line("Missing path parameter in request: " + std::string(target));
    return plain(400);
  }
  const std::string& p = found->second;

  struct stat st {};
  // `c_str()` ends at the first NUL, so stat would look at a shorter path than the one asked for.
  bool has_nul = p.find('\0') != std::string::npos;
  // This result only feeds the diagnostic line below. The answer depends on the resolve and open
  // steps, which look at the file system again.
  bool exists = !has_nul && ::stat(p.c_str(), &st) == 0;
  log_line(std::string("Path check: exists=") + bool_text(exists) +
           ", is_file=" + bool_text(exists && S_ISREG(st.st_mode)) + ", path='" + p + "'");

  ResolvedPath resolved = resolve_under_root(p, context.library_root);
  switch (resolved.failed) {
    case PathStep::kNone:
      break;
    case PathStep::kCanonicalize:
      log_line("Failed to canonicalize path '" + p + "': " + resolved.error);
      return plain(404);
    case PathStep::kRootUnset:
      log_line("Library root not set");
      return plain(403);
    case PathStep::kOutsideRoot:
      log_line("Path '" + p + "' is outside library root '" + resolved.root.string() + "'");
      return plain(403);
  }

  const std::string canonical = resolved.canonical.string();
  fs::OpenOutcome opened = open_library_file(resolved);
  switch (opened.failed) {
    case fs::OpenStep::kNone:
      break;
    case fs::OpenStep::kOpen:
    case fs::OpenStep::kNotRegular:
      log_line("Failed to open file '" + canonical + "': " + opened.error);
      return plain(404);
    case fs::OpenStep::kMetadata:
      return plain(500);
  }

  // The type comes from the canonical path, so for a link the extension of its target decides, not
  // that of the link.
  const std::string_view mime = mime_for_path(resolved.canonical);
  log_line("Serving file '" + canonical + "' with mime '" + std::string(mime) +
           "' (size: " + std::to_string(opened.file.size()) + " bytes)");

  std::optional<std::string_view> range;
  // `range` is a view into the request's own header text, which outlives this call; without the
  // header it stays empty.
  if (const std::string* value = http_server::find_header(request.headers, "Range")) range = *value;
  FileReply file = ranged_file_reply(std::move(opened.file), mime, range,
                                     FileReplyLayout::kMediaServer, context.allowed_origin);
  MediaReply r;
  r.status = file.status;
  r.headers = std::move(file.headers);
  // An answer without a file span leaves its zero length for the server to add.
  r.server_adds_length = !file.body.has_value();
  r.body = std::move(file.body);
  return r;
}

}  // namespace vedided::media
